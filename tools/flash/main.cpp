// brennix-flash: the update procedure without a window, for production lines.
#include <QCoreApplication>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Line.h"
#include "Output.h"
#include "StartFailure.h"
#include "Times.h"
#include "UnitMemory.h"
#include "Wait.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/Exit.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/config/BrennixConfig.h"
#include "brennix/flash/FlashTexts.h"
#include "brennix/flash/Metrics.h"
#include "brennix/flash/Options.h"
#include "brennix/flash/Report.h"
#include "brennix/flash/Tally.h"
#include "brennix/flash/Watch.h"
#include "brennix/port/PortList.h"
#include "brennix/port/StationPorts.h"
#include "brennix/port/SystemPort.h"
#include "brennix/record/Record.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Lines.h"
#include "brennix/text/NatCompare.h"
#include "brennix/text/Printable.h"
#include "brennix/update/Image.h"
#include "brennix/update/ImageFile.h"
#include "brennix/update/UpdateTexts.h"

namespace {

using namespace brennix;
using namespace brennix::flash;

// udev finishes with a new serial port within a fraction of a second; one that
// takes longer is taken as it is (and tried again if it refuses us).
constexpr auto kSettleAtMost = std::chrono::seconds(5);
// A station's settings and a fixture's port list are small text files.
constexpr std::size_t kMaxSmallFile = 1 << 20;

// The number of the signal that asked us to stop; 0 while none did. Under
// --watch the first one drains the line (no new unit, the running ones
// finish) and a second one, in g_cancelSignal, cancels the running units.
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_cancelSignal{0};
// A station without a terminal takes a hang-up as news, not as a stop.
std::atomic<int> g_hangUp{0};

// One line on standard error, as the system's words come.
void SayError(const std::string& line) {
    std::fprintf(stderr, "%s\n", Fill(Text(FlashText::kErrorLine), {line}).c_str());
}

// A message on standard error, line by line (CR LF or LF), each line escaped:
// messages quote port and file names, which may hold anything.
void PrintError(const std::string& text) {
    for (const std::string& line : SplitLines(text)) SayError(Printable(line));
}

int UsageError(const std::string& problem) {
    SayError(Printable(problem));
    std::fprintf(stderr, "%s\n", Text(FlashText::kTryHelp));
    return exit_code::kUsage;
}

int ListPorts(bool json) {
    // In natural order, as the window lists them: COM2 before COM10.
    for (const PortFacts& p : SystemPorts()) {
        if (json) {
            std::printf("%s\n", JsonPort(p).constData());
        } else {
            std::printf("%s\n", PortLine(p).c_str());
        }
    }
    return std::fflush(stdout) == 0 ? exit_code::kOk : exit_code::kFailed;
}

int PrintInfo(const FirmwareImage& image) {
    const auto& h = image.Header();
    std::printf("%s\n%s\n%s\n", TitleText(h).c_str(), VersionLabelText(h).c_str(),
                Printable(Cp1252ToUtf8(h.InfoText())).c_str());
    if (image.Block().size() > image.ProgramSize()) {
        const std::string trailing = std::to_string(image.Block().size() - image.ProgramSize());
        std::printf("%s\n", Fill(Text(FlashText::kTrailingBytes), {trailing}).c_str());
    }
    // The checksum the records name, to tell one firmware from another at a glance.
    std::printf("%s\n", Fill(Text(FlashText::kImageSha256), {FactsOf(image).sha256}).c_str());
    return std::fflush(stdout) == 0 ? exit_code::kOk : exit_code::kFailed;
}

// The exit code that the units' last attempts, and the keeping of their
// records, call for. `cancelSignal`: the signal that cancelled units.
int ExitCodeOf(const Tally& tally, bool recordsLost, int cancelSignal) {
    // Units without their records are units nobody can account for.
    if (recordsLost) return exit_code::kRecordsLost;
    const bool failed = tally.Count(UnitResult::kFailed) > 0;
    const bool notOpened = tally.Count(UnitResult::kNotOpened) > 0;
    const bool cancelled = tally.Count(UnitResult::kCancelled) > 0;
    if (cancelled && cancelSignal != 0) return exit_code::kSignalBase + cancelSignal;
    if (failed || cancelled) return exit_code::kFailed;
    return notOpened ? exit_code::kPortMissing : exit_code::kOk;
}

// Set once units may have been begun: from then on a failure is no longer a
// start failure.
std::atomic<bool> g_unitsBegun{false};

// The system's codes for a machine short of descriptors or memory.
bool OutOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool StopRequested() { return g_stopSignal.load() != 0; }

// The table of the units' last attempts, after a blank line; the progress
// block stays as it last was, above it.
void PrintSummary(Output& out, const Tally& tally) {
    out.Settle();
    out.Text("");
    for (const std::string& row : SplitLines(TallyTable(tally))) {
        if (!row.empty()) out.Text(row);
    }
}

// Records that could not be written: to the log, or to standard output where
// they are the output.
bool RecordsLost(const Line& line, Output& out, bool json) {
    return line.LogFailed() || (json && !out.StdoutFailure().empty());
}

// Updates the units as they appear, until stopped or `count` units have ended.
// A unit is a device, whatever names it has: two names of one device are one
// unit, and a device flashed once waits until it has gone away. A stop, or a
// record that could not be kept, takes no new unit and lets the running ones end.
const Tally& Watch(Line& line, const FlashOptions& o, Output& out, MetricsFile* metrics,
                   UnitMemory* memory) {
    struct Seen {
        std::set<std::string> names;  // every name it had while it was here
        bool left = false;            // gone from the system since it was taken
    };
    std::map<std::string, Seen> handled;  // by identity
    // Ports that can hold no unit, said once each; ports not yet ready (udev
    // still at work), by identity, since when.
    std::set<std::string> leftAlone;
    std::map<std::string, std::chrono::steady_clock::time_point> unsettled;
    // The first look finds the units that stayed in the fixture while the
    // station was down: its memory may know them.
    bool firstLook = true;
    long started = 0;
    for (const std::string& warning : PatternWarnings(o.watch)) {
        out.Error(Fill(Text(FlashText::kErrorLine), {Printable(warning)}));
    }
    for (;;) {
        for (const std::string& identity : line.Reap()) {
            // Another device answered on the unit's port: that one is a new unit.
            handled.erase(identity);
        }
        if (g_hangUp.exchange(0) != 0) {
            out.Error(Fill(Text(FlashText::kErrorLine), {Text(FlashText::kHangUpGoesOn)}));
        }
        if (StopRequested()) {
            out.Error(Fill(Text(FlashText::kErrorLine),
                           {Fill(Text(FlashText::kDraining), {std::to_string(line.Running())})}));
            break;
        }
        if (RecordsLost(line, out, o.json)) {
            out.Error(Fill(Text(FlashText::kErrorLine), {Fill(Text(FlashText::kRecordsStop),
                                                              {std::to_string(line.Running())})}));
            break;
        }
        if (o.count && started >= *o.count && line.Running() == 0) break;
        std::vector<std::string> order;
        std::map<std::string, std::vector<Target>> present;  // the names of each device here
        for (const Target& t : MatchingPorts(o.watch)) {
            const std::string location = PortSystemLocation(t.port);
            if (const std::optional<NotAUnit> why = WhyNotAUnit(location)) {
                if (leftAlone.insert(location).second) {
                    const FlashText said = *why == NotAUnit::kConsole ? FlashText::kLeftAloneConsole
                                                                      : FlashText::kLeftAloneNoUart;
                    out.Error(
                        Fill(Text(FlashText::kErrorLine), {Fill(Text(said), {Printable(t.port)})}));
                }
                continue;
            }
            const std::string identity = PortIdentity(t.port);
            // Gone between the listing and this look: not here.
            if (identity.empty()) continue;
            std::vector<Target>& names = present[identity];
            if (names.empty()) order.push_back(identity);
            names.push_back(t);
        }
        for (auto it = handled.begin(); it != handled.end();) {
            const auto here = present.find(it->first);
            Seen& seen = it->second;
            // Gone, or its number under none of its names: another device that
            // took the number this one left behind between two looks.
            const bool stillIt =
                here != present.end() &&
                std::any_of(here->second.begin(), here->second.end(),
                            [&](const Target& t) { return seen.names.count(t.port) != 0; });
            if (!stillIt) {
                seen.left = true;
            } else {
                for (const Target& t : here->second) seen.names.insert(t.port);
            }
            // Gone, or gone and back while its unit was ending: next time it is a new unit.
            if (seen.left && !line.IsRunning(it->first, {})) {
                if (memory) memory->Left(it->first);
                it = handled.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(unsettled, [&](const auto& kv) { return present.count(kv.first) == 0; });
        for (const std::string& key : order) {
            if (o.count && started >= *o.count) break;
            const std::vector<Target>& names = present[key];
            // A unit put in under the name of one still ending waits for it.
            if (handled.count(key) != 0 || line.IsRunning(key, names.front().port)) continue;
            // A port just plugged in is root's until udev has given it its
            // group: it waits for that, or for a while at most.
            if (!PortSettled(PortSystemLocation(names.front().port))) {
                const auto now = std::chrono::steady_clock::now();
                if (now - unsettled.try_emplace(key, now).first->second < kSettleAtMost) continue;
            }
            unsettled.erase(key);
            Seen& seen = handled[key];
            for (const Target& t : names) seen.names.insert(t.port);
            ++started;
            line.Start(names.front(), key, firstLook);
        }
        firstLook = false;
        if (metrics) metrics->Round();
        WaitUnlessStopped(kWatchEvery, g_stopSignal);
    }
    const Tally& tally = line.Finish();
    PrintSummary(out, tally);
    const std::size_t passed = tally.Count(UnitResult::kOk);
    out.Text(Fill(Text(tally.Units() == 1 ? FlashText::kUnitTotal : FlashText::kUnitsTotal),
                  {std::to_string(tally.Units()), std::to_string(passed),
                   std::to_string(tally.Units() - passed)}));
    return tally;
}

// What labels the station's figures: its name, the fields named as labels.
StationFacts StationFactsOf(const FlashOptions& o, const LineSettings& ls) {
    StationFacts facts;
    facts.station = ls.run.station;
    for (const std::string& label : o.metricsLabels) {
        for (const auto& [key, value] : o.fields) {
            if (key == label) facts.labels.emplace_back(key, value);
        }
    }
    facts.version = ls.run.version;
    facts.imageVersion = ls.image.version;
    facts.startTime =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return facts;
}

// The figures' file replaces none of the run's files, its log included. Ports
// are left out: no port is a regular file, and looking at one on Windows opens it.
MetricsFile::Writer MetricsWriter(const FlashOptions& o) {
    std::vector<std::string> inputs;
    for (const auto* given : {&o.image, &o.portsFrom, &o.config, &o.log}) {
        if (*given) inputs.push_back(**given);
    }
    return [path = *o.metrics, inputs](const std::string& text) {
        return ReplaceWhole(path, text, inputs);
    };
}

// A station's settings for ParseFlashOptions.
std::optional<std::string> ReadConfigFile(const std::string& path, std::string* why) {
    try {
        const std::vector<std::uint8_t> text =
            ReadFileBounded(path, kMaxSmallFile, FileKinds::kRegularOnly);
        return std::string(text.begin(), text.end());
    } catch (const FileTooLarge&) {
        *why = Fill(Text(FlashText::kConfigTooLarge), {path, std::to_string(kMaxSmallFile)});
    } catch (const std::exception& e) {
        *why = e.what();
    }
    return std::nullopt;
}

// What --help, --version and --list-ports answer at once: their exit code;
// nothing for a run.
std::optional<int> Answer(const FlashOptions& o) {
    switch (o.mode) {
        case Mode::kHelp:
            std::fputs(FlashHelp().c_str(), stdout);
            break;
        case Mode::kVersion:
            std::fputs(
                VersionText(Text(FlashText::kProgram), ImageSummaryWithHash(EmbeddedImageBlock()))
                    .c_str(),
                stdout);
            break;
        case Mode::kListPorts:
            return ListPorts(o.json);
        default:
            return std::nullopt;
    }
    return std::fflush(stdout) == 0 ? exit_code::kOk : exit_code::kFailed;
}

// The image to write: the file's (its bytes kept in `block`), or the one this
// program carries. Nothing, and said, when it cannot be used.
std::optional<FirmwareImage> LoadImage(const FlashOptions& o, std::vector<std::uint8_t>& block) {
    if (!o.image) {
        try {
            return FirmwareImage::Load(EmbeddedImageBlock());
        } catch (const ImageError& e) {
            PrintError(Fill(Text(FlashText::kEmbeddedUnusable), {e.what()}));
            return std::nullopt;
        }
    }
    // A file too large for an image is no packed image either.
    std::string notPacked;
    try {
        block = ReadFileBounded(*o.image, kMaxImageSize, FileKinds::kRegularOnly);
        return FirmwareImage::LoadPacked(block, true);
    } catch (const FileTooLarge& e) {
        notPacked = e.what();
    } catch (const FileError& e) {
        PrintError(e.what());
        return std::nullopt;
    } catch (const ImageError& e) {
        notPacked = e.what();
    }
    PrintError(Fill(Text(FlashText::kNotPacked), {*o.image, notPacked}) + "\n" +
               Text(FlashText::kMakeImage));
    return std::nullopt;
}

// The units of --ports-from after those of --port. False, with why in
// `problem`, when the file cannot be read or is no port list.
bool AddFixturePorts(FlashOptions& o, std::string* problem) {
    if (!o.portsFrom) return true;
    try {
        const std::vector<std::uint8_t> text =
            ReadFileBounded(*o.portsFrom, kMaxSmallFile, FileKinds::kRegularOnly);
        std::string why;
        const auto fixture = ParsePortsFile({text.begin(), text.end()}, &why);
        if (!fixture) {
            *problem = Fill(Text(FlashText::kPortsFromProblem), {*o.portsFrom, why});
            return false;
        }
        o.ports.insert(o.ports.end(), fixture->begin(), fixture->end());
        return true;
    } catch (const FileTooLarge&) {
        *problem = Fill(Text(FlashText::kPortsFromTooLarge),
                        {*o.portsFrom, std::to_string(kMaxSmallFile)});
    } catch (const std::exception& e) {
        *problem = Fill(Text(FlashText::kPortsFromUnread), {e.what()});
    }
    return false;
}

// Each port's device, by its name where none can be told: the same device
// under two names (a link, another node of it) is still one device, and
// given twice a usage error.
std::optional<std::vector<std::string>> Identities(const std::vector<Target>& ports,
                                                   std::string* problem) {
    std::vector<std::string> identities;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string identity = PortIdentity(ports[i].port);
        identities.push_back(identity.empty() ? ports[i].port : identity);
        for (std::size_t j = 0; j < i; ++j) {
            if (identities[j] != identities[i]) continue;
            *problem = ports[j].port == ports[i].port
                           ? Fill(Text(FlashText::kPortTwice), {ports[i].port})
                           : Fill(Text(FlashText::kSamePort), {ports[j].port, ports[i].port});
            return std::nullopt;
        }
    }
    return identities;
}

// The log, opened before any port is touched: a run whose records cannot be
// kept must not begin. It is never one of this run's inputs. Nothing, with
// why in `problem`, when it is refused; a machine out of descriptors or
// memory cannot start at all.
std::optional<LogTarget> OpenLog(const FlashOptions& o, std::string* problem) {
    if (!o.log) return LogTarget{};
    std::vector<std::string> inputs;
    if (o.image) inputs.push_back(*o.image);
    if (o.portsFrom) inputs.push_back(*o.portsFrom);
    for (const Target& t : o.ports) inputs.push_back(PortSystemLocation(t.port));
    const OutputFile log = OpenOutputFile(*o.log, OutputMode::kAppend, inputs);
    if (!log && OutOfResources(log.error)) throw StartFailure(log.problem);
    if (!log) {
        *problem = Fill(Text(FlashText::kLogRefused), {log.problem});
        return std::nullopt;
    }
    return LogTarget{log.fd, *o.log, std::move(inputs)};
}

OutputSettings OutputSettingsOf(const FlashOptions& o, bool stdoutClosed) {
    OutputSettings os;
    os.json = o.json;
    os.quiet = o.quiet;
    os.trace = o.trace;
    os.watch = o.mode == Mode::kWatch;
    os.multi = os.watch || o.ports.size() > 1;
    os.stdoutClosed = stdoutClosed;
    // With records on standard output, people read standard error, if it is a terminal.
    const bool consoleIsTerminal = o.json ? StderrIsTerminal() : StdoutIsTerminal();
    os.console = !o.json ? stdout : (consoleIsTerminal ? stderr : nullptr);
    os.inPlace = os.console && consoleIsTerminal && !o.quiet && !o.trace;
    os.journal = !consoleIsTerminal && StderrIsJournal();
    return os;
}

LineSettings LineSettingsOf(const FlashOptions& o, const FirmwareImage& image, LogTarget log) {
    LineSettings ls;
    ls.retries = o.retries;
    ls.trace = o.trace;
    ls.log = std::move(log);
    ls.image = FactsOf(image);
    ls.run.run = NewRunId();
    ls.run.station = o.station.value_or(QSysInfo::machineHostName().toStdString());
    ls.run.fields = o.fields;
    ls.run.version = config::kVersion;
    ls.run.imagePath = o.image;
    ls.station = o.mode == Mode::kWatch;
    return ls;
}

// The station's figures, kept from here on; a file that cannot be written is
// said once on `out`.
void StartMetrics(const FlashOptions& o, LineSettings& ls, Output& out,
                  std::optional<MetricsFile>& metrics) {
    if (!o.metrics) return;
    try {
        metrics.emplace(StationFactsOf(o, ls), MetricsWriter(o),
                        [&out, path = *o.metrics](const std::string& why) {
                            out.Error(Fill(Text(FlashText::kErrorLine),
                                           {Fill(Text(FlashText::kCannotWriteMetrics),
                                                 {Printable(path), Printable(why)})}));
                        });
    } catch (const std::system_error& e) {
        throw StartFailure(Text(FlashText::kNoMetricsThread), e.code().message());
    }
    ls.metrics = &*metrics;
}

// What the station remembers across its restarts, from here on.
void StartMemory(const FlashOptions& o, LineSettings& ls, Output& out,
                 std::optional<UnitMemory>& memory) {
    if (!o.state) return;
    memory.emplace(*o.state, ls.image.sha256, [&out, path = *o.state](const std::string& why) {
        out.Error(Fill(Text(FlashText::kErrorLine),
                       {Fill(Text(FlashText::kCannotRemember), {Printable(path), why})}));
    });
    ls.memory = &*memory;
}

// How the run ended for its readers.
struct Ending {
    int code = exit_code::kOk;
    std::string stdoutFailure;
};

// The units updated: the ports given, or those that come and go under --watch.
Ending UpdateUnits(const FlashOptions& o, const FirmwareImage& image,
                   const std::vector<std::string>& identities, const OutputSettings& os,
                   LineSettings ls) {
    // A station lets its units finish on the first stop; one run cancels them.
    CatchStopSignals(g_stopSignal, os.watch ? &g_cancelSignal : nullptr);
    if (os.watch) KeepRunningOnHangUp(g_hangUp);
    const std::atomic<int>& cancel = os.watch ? g_cancelSignal : g_stopSignal;
    Output out(os);
    if (!o.quiet) {
        out.Text(TitleText(image.Header()));
        if (os.watch) {
            out.Text(Text(FlashText::kWaiting));
        } else {
            out.Text(o.ports.size() == 1
                         ? std::string(Text(UpdateText::kStatusWriting))
                         : Fill(Text(FlashText::kWritingTo), {std::to_string(o.ports.size())}));
        }
    }
    std::optional<MetricsFile> metrics;
    StartMetrics(o, ls, out, metrics);
    std::optional<UnitMemory> memory;
    StartMemory(o, ls, out, memory);
    Tally tally(os.watch);
    bool recordsLost = false;
    {
        Line line(image, ls, cancel, out);
        g_unitsBegun = true;
        if (os.watch) {
            tally = Watch(line, o, out, ls.metrics, ls.memory);
        } else {
            for (std::size_t k = 0; k < o.ports.size(); ++k) line.Start(o.ports[k], identities[k]);
            tally = line.Finish();
            // With one port its result line is the summary.
            if (o.ports.size() > 1) PrintSummary(out, tally);
        }
        out.Flush();
        recordsLost = RecordsLost(line, out, o.json);
    }
    if (metrics) metrics->Close();
    out.Flush();
    Ending ending;
    ending.stdoutFailure = out.StdoutFailure();
    // Records on standard output are kept like the log; text for people that
    // nobody reads any more (`| head -1`) loses no record.
    ending.code =
        ExitCodeOf(tally, recordsLost || (o.json && !ending.stdoutFailure.empty()), cancel.load());
    return ending;
}

int Run(int argc, char** argv) {
    // Before anything opens a file that could take their place.
    const bool stdoutClosed = ReserveStandardStreams();
    TreatFileSizeLimitAsWriteError();
    QCoreApplication app(argc, argv);

    std::string problem;
    std::optional<FlashOptions> parsed =
        ParseFlashOptions(ProgramArguments(argc, argv), &problem, ReadConfigFile);
    if (!parsed) return UsageError(problem);
    FlashOptions& o = *parsed;
    if (const std::optional<int> answered = Answer(o)) return *answered;
    std::vector<std::uint8_t> fileBlock;
    const std::optional<FirmwareImage> image = LoadImage(o, fileBlock);
    if (!image) return exit_code::kUsage;
    if (o.mode == Mode::kInfo) return PrintInfo(*image);
    if (!AddFixturePorts(o, &problem)) return UsageError(problem);
    if (o.mode == Mode::kUpdate && o.ports.empty()) {
        return UsageError(Text(FlashText::kPortRequired));
    }
    const std::optional<std::vector<std::string>> identities = Identities(o.ports, &problem);
    if (!identities) return UsageError(problem);
    std::optional<LogTarget> log = OpenLog(o, &problem);
    if (!log) return UsageError(problem);

    const OutputSettings os = OutputSettingsOf(o, stdoutClosed);
    LineSettings ls = LineSettingsOf(o, *image, std::move(*log));
    RaiseOpenFileLimit();
    const Ending ending = UpdateUnits(o, *image, *identities, os, std::move(ls));
    if (!ending.stdoutFailure.empty()) {
        SayError(Fill(Text(o.json ? FlashText::kStdoutFailed : FlashText::kOutputCutShort),
                      {ending.stdoutFailure}));
    }
    if (ending.code == exit_code::kRecordsLost) SayError(Text(FlashText::kRecordsLost));
    return ending.code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const StartFailure& e) {
        SayError(Fill(Text(FlashText::kCannotStart), {e.what()}));
        return brennix::exit_code::kCannotStart;
    } catch (const std::bad_alloc&) {
        if (g_unitsBegun) {
            SayError(Text(FlashText::kNoMemory));
            return brennix::exit_code::kFailed;
        }
        SayError(Fill(Text(FlashText::kCannotStart), {Text(FlashText::kNoMemory)}));
        return brennix::exit_code::kCannotStart;
    }
}
