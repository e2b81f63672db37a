#pragma once
// The log of records, written by its own writer in the order the records were
// handed over: a record that does not fit is cut back before the next one is
// written, so units that end together never tear a line or glue two, and
// once one could not be kept none after it is written.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SerialWriter.h"

namespace brennix::flash {

// The log follows its name: before each record it checks that `path` still
// names the file it holds, and when the file was moved, replaced or deleted
// (a rotation) it opens the file the name leads to now, as the first open
// did, so that no record goes into a file nobody looks for.
struct LogTarget {
    int fd = -1;                      // open for appending (the log owns it), or -1 for none
    std::string path;                 // as given
    std::vector<std::string> inputs;  // the run's inputs, never to be written
};

class RecordLog {
public:
    // `onFailure` is told the system's words for the first record that could
    // not be kept; `onReopened` each time the name led to another file.
    RecordLog(LogTarget target, std::function<void(const std::string&)> onFailure,
              std::function<void()> onReopened);
    ~RecordLog();
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;

    // One record, without its line end; returns at once.
    void Add(std::string record);
    // Returns once every record handed over so far is written, or was refused.
    void Drain();
    // A record could not be kept.
    bool Failed() const;

private:
    std::optional<std::string> Write(const std::string& record);
    // Whether the record may be written: the held file is the one the name
    // names, or the name's new file could be opened. Why not, otherwise.
    std::optional<std::string> FollowName();

    LogTarget target_;
    const std::function<void()> onReopened_;
    std::optional<SerialWriter<std::string>> writer_;  // none without a log
};

}  // namespace brennix::flash
