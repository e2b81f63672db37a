#pragma once
// Everything the flasher shows or writes to its standard streams goes through
// one writer: a unit hands over a line or a record and goes on, so a slow
// terminal or a reader that does not read never holds a device up.
#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SerialWriter.h"
#include "brennix/flash/Report.h"

namespace brennix::flash {

struct OutputSettings {
    bool json = false;   // records on standard output, nothing else there
    bool quiet = false;  // errors and results only
    bool trace = false;  // every frame
    bool multi = false;  // lines name their unit
    bool watch = false;  // units come and go; the block shows the running ones
    // Where lines for people go: standard output, or standard error when
    // standard output carries records; nowhere when neither can.
    std::FILE* console = stdout;
    bool inPlace = false;  // the console is a terminal: progress redrawn in place
    // Lines go to systemd's journal, each an entry of its own: one line per
    // attempt that ended, no progress lines.
    bool journal = false;
    bool stdoutClosed = false;  // the program was started with standard output closed
};

class Output {
public:
    explicit Output(const OutputSettings& settings);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // A unit to show; `shown` is its label and port as people read them.
    int AddUnit(const std::string& shown);
    void Begin(int unit);
    void Progress(int unit, std::uint32_t done, std::uint32_t total);
    void Trace(int unit, const std::string& line);
    // An attempt ended; `retrying` when another one follows.
    void Ended(int unit, const Attempt& attempt, bool retrying);
    void Retrying(int unit, int attempt, int of);
    // Something the port said that did not stop the unit, for standard error.
    void Note(int unit, const std::string& text);
    // One record line, for standard output when records go there.
    void Record(const QByteArray& json);
    // A line for people (title, table), and a line for standard error.
    void Text(const std::string& line);
    void Error(const std::string& line);
    // The progress block stays as it is now and is never drawn again: what
    // follows (the table) is the last word.
    void Settle();
    // Returns once everything handed over so far is written.
    void Flush();

    // The system's words for the first failed write to standard output,
    // a closed one included; empty while there was none.
    std::string StdoutFailure();

private:
    enum class Kind {
        kBegin,
        kProgress,
        kTrace,
        kEnded,
        kRetrying,
        kRecord,
        kText,
        kError,
        kNote,
        kSettle
    };
    struct Item {
        Kind kind;
        int unit = -1;
        std::string text;
        std::uint32_t done = 0;
        std::uint32_t total = 0;
        UnitResult result = UnitResult::kOk;  // kEnded: how the attempt ended
        bool retrying = false;                // kEnded: another attempt follows
    };
    struct View {
        ProgressView view;
        std::chrono::steady_clock::time_point started;
        int lastTenth = -1;
        bool running = false;
        bool everStarted = false;
    };

    // `wake`: the writer sees to it now; otherwise at its next round (100 ms).
    void Post(Item item, bool wake = true);
    void Handle(const Item& item);
    // After every round of items: the block redrawn where it is due; when
    // the next round is due.
    std::chrono::steady_clock::time_point Round();
    void Put(std::FILE* to, const std::string& line);
    void Redraw();
    void Erase();
    std::string Prefix(int unit) const;

    const OutputSettings s_;
    mutable std::mutex m_;
    // By unit, under m_; a station forgets a unit's once it has ended.
    std::map<int, std::string> names_;
    int units_ = 0;

    // The writer thread's own.
    std::map<int, View> views_;
    int drawnLines_ = 0;
    bool erased_ = false;  // lines above the block took its place since it was drawn
    std::chrono::steady_clock::time_point nextRedraw_{};
    bool settled_ = false;
    int columns_ = 80;
    int rows_ = 24;
    int passed_ = 0;
    int failed_ = 0;
    std::chrono::steady_clock::time_point firstBegin_{};
    std::string stdoutFailure_;  // under m_ for readers
    bool stdoutDead_ = false;

    std::optional<SerialWriter<Item>> writer_;  // last: it starts once the rest is made
};

}  // namespace brennix::flash
