/*
 * Prints what happens to the units and, where asked, keeps a block of progress lines redrawn in
 * place on the terminal. The public methods that report events only post items to a SerialWriter,
 * whose hooks call Handle for an item and Round for the redrawing. Put takes the block off the
 * screen before it writes a line, and Round brings it back. names_ and stdoutFailure_ are shared
 * with the callers under m_; views_, the totals and the drawing state are used by the hooks
 * without a lock.
 */
#include "Output.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "StartFailure.h"
#include "Times.h"
#include "brennix/cli/Terminal.h"
#include "brennix/flash/FlashTexts.h"
#include "brennix/text/Lines.h"
#include "brennix/text/Printable.h"
#include "brennix/update/UpdateTexts.h"
#include "brennix/update/Updater.h"

namespace brennix::flash {
namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

Output::Output(const OutputSettings& settings) : s_(settings) {
    if (s_.inPlace) {
        TerminalResized();  // starts listening
        const int fd = s_.console == stderr ? 2 : 1;
        columns_ = TerminalColumns(fd);
        rows_ = TerminalRows(fd);
    }
    if (s_.stdoutClosed) {
        // Put then skips standard output from the start, and StdoutFailure gives the reason when
        // asked.
        stdoutDead_ = true;
        stdoutFailure_ = std::strerror(EBADF);
    }
    try {
        // Built last, as its hooks capture this and use the terminal size and the state of
        // standard output set above.
        writer_.emplace(SerialWriter<Item>::Hooks{
            [this](const Item& item) -> std::optional<std::string> {
                Handle(item);
                return std::nullopt;  // a failure of standard output is told at the end
            },
            [this] { return std::optional(Round()); },
            {},
            [this] {
                if (s_.inPlace) Redraw();
            }});
    } catch (const std::system_error& e) {
        throw StartFailure(flash::Text(FlashText::kNoOutputThread), e.code().message());
    }
}

// Closed here, while the members its hooks use still exist.
Output::~Output() { writer_->Close(); }

// Numbers count up from 0 and are not reused, even in watch mode, where Handle drops the names of
// ended units.
int Output::AddUnit(const std::string& shown) {
    std::lock_guard lock(m_);
    names_[units_] = shown;
    return units_++;
}

void Output::Post(Item item, bool wake) { writer_->Post(std::move(item), wake); }

void Output::Begin(int unit) { Post({Kind::kBegin, unit, {}}); }

void Output::Progress(int unit, std::uint32_t done, std::uint32_t total) {
    Item item{Kind::kProgress, unit, {}};
    item.done = done;
    item.total = total;
    // Once a page per unit: waking the writer for each would cost every page a
    // switch of threads; the bar and its lines can wait for the writer's round.
    Post(std::move(item), false);
}

void Output::Trace(int unit, const std::string& line) {
    // Checked before posting, so trace lines that would not be shown are never queued.
    if (s_.console && s_.trace) Post({Kind::kTrace, unit, line});
}

void Output::Ended(int unit, const Attempt& a, bool retrying) {
    // What to do follows the failure's own words, on a line of its own.
    std::string text = AttemptMessage(a);
    if (const std::string advice = AttemptAdvice(a); !advice.empty()) text += "\n" + advice;
    Item item{Kind::kEnded, unit, std::move(text)};
    item.result = ResultOf(a);
    // Handle takes retrying to mean that the unit goes on, so a success must not carry it: the
    // unit would stay running in the block.
    item.retrying = retrying && item.result != UnitResult::kOk;
    Post(std::move(item));
}

void Output::Retrying(int unit, int attempt, int of) {
    Post({Kind::kRetrying, unit,
          Fill(flash::Text(FlashText::kTryingAgain),
               {std::to_string(attempt), std::to_string(of)})});
}

void Output::Note(int unit, const std::string& text) { Post({Kind::kNote, unit, text}); }

void Output::Record(const QByteArray& json) { Post({Kind::kRecord, -1, json.toStdString()}); }

void Output::Text(const std::string& line) { Post({Kind::kText, -1, line}); }

void Output::Error(const std::string& line) { Post({Kind::kError, -1, line}); }

void Output::Settle() { Post({Kind::kSettle, -1, {}}); }

void Output::Flush() { writer_->Drain(); }

std::string Output::StdoutFailure() {
    std::lock_guard lock(m_);
    return stdoutFailure_;
}

// Takes m_ itself, so it must not be called with m_ held. Empty when there is just one unit to
// show and for items that carry unit -1.
std::string Output::Prefix(int unit) const {
    if (!s_.multi || unit < 0) return {};
    std::lock_guard lock(m_);
    const auto name = names_.find(unit);
    return Fill(flash::Text(FlashText::kUnitPrefix),
                {Printable(name != names_.end() ? name->second : std::string())});
}

SteadyClock::time_point Output::Round() {
    const auto now = SteadyClock::now();
    if (!s_.inPlace) return now + kRedrawEvery;
    // The block comes back at once where lines above it took its place;
    // otherwise it is redrawn at its pace, not at every page of every unit.
    if (erased_ || now >= nextRedraw_) {
        Redraw();
        // Cleared after Redraw, whose own Erase sets it again when a block was up. Cleared before,
        // it would be found set at the next Round, and the block would be drawn with no regard to
        // its pace.
        erased_ = false;
        nextRedraw_ = SteadyClock::now() + kRedrawEvery;
    }
    return nextRedraw_;
}

void Output::Handle(const Item& item) {
    switch (item.kind) {
        case Kind::kBegin: {
            View& v = views_[item.unit];
            {
                std::lock_guard lock(m_);
                v.view.port = names_[item.unit];
            }
            v.view.done = 0;
            v.view.state.clear();
            v.started = SteadyClock::now();
            // A default time_point stands for no unit begun yet. Later begins leave the value
            // alone, as the overall clock runs from the first.
            if (firstBegin_ == SteadyClock::time_point{}) firstBegin_ = v.started;
            // -1 differs from every real tenth, so 0% is printed as well.
            v.lastTenth = -1;
            v.running = true;
            v.everStarted = true;
            break;
        }
        case Kind::kProgress: {
            View& v = views_[item.unit];
            v.view.done = item.done;
            v.view.total = item.total;
            if (!s_.console || s_.quiet || s_.inPlace || s_.journal || item.total == 0) break;
            // 100LL makes the product 64 bits wide before the division, and a total of zero was
            // turned away above. 37 of 100 gives 37, then tenth 3, printed as 30; nothing more is
            // printed until the tenth changes.
            const int tenth = static_cast<int>(100LL * item.done / item.total) / 10;
            if (tenth == v.lastTenth) break;
            v.lastTenth = tenth;
            Put(s_.console, Prefix(item.unit) + Fill(flash::Text(FlashText::kProgress),
                                                     {std::to_string(tenth * 10)}));
            break;
        }
        case Kind::kTrace:
            Put(s_.console, Prefix(item.unit) + item.text);
            break;
        case Kind::kEnded: {
            View& v = views_[item.unit];
            v.view.state = ResultName(item.result, item.retrying);
            v.view.elapsed = std::chrono::duration<double>(SteadyClock::now() - v.started).count();
            // While a retry is due the unit stays running, so its clock goes on and it keeps its
            // line in the block.
            v.running = item.retrying;
            const bool ok = item.result == UnitResult::kOk;
            const bool cancelled = item.result == UnitResult::kCancelled;
            if (ok) ++passed_;
            // A cancelled unit and a failure that will be retried add to neither total.
            if (!ok && !cancelled && !item.retrying) ++failed_;
            const std::string prefix = Prefix(item.unit);
            // Quiet hides the results only where there are several units; a single one still tells
            // its own.
            const bool results = s_.console && !(s_.quiet && s_.multi);
            if (s_.journal) {
                // One entry an attempt: its result, its reason and what to do.
                std::string line = prefix + (ok ? brennix::Text(UpdateText::kStatusOk)
                                                : brennix::Text(UpdateText::kStatusError));
                if (!ok) {
                    for (const std::string& part : SplitLines(item.text)) {
                        line += Fill(flash::Text(FlashText::kJournalPart), {Printable(part)});
                    }
                }
                // Failures go to standard error even with a console, and so do successes when
                // there is none.
                Put(ok && s_.console ? s_.console : stderr, line);
            } else if (!ok && !cancelled) {
                if (results) Put(s_.console, prefix + brennix::Text(UpdateText::kStatusError));
                // The reason on standard error, line by line, each escaped.
                for (const std::string& line : SplitLines(item.text)) {
                    Put(stderr, prefix + Printable(line));
                }
            } else if (results) {
                Put(s_.console, prefix + (ok ? brennix::Text(UpdateText::kStatusOk) : item.text));
            }
            // A station's units come and go all shift: only the running ones are shown,
            // and nothing is kept of those that ended.
            if (s_.watch && !item.retrying) {
                // v refers into views_ and must not be used after this.
                views_.erase(item.unit);
                std::lock_guard lock(m_);
                names_.erase(item.unit);
            }
            break;
        }
        case Kind::kRetrying:
            if (s_.console && !s_.quiet && !s_.journal)
                Put(s_.console, Prefix(item.unit) + item.text);
            break;
        case Kind::kRecord:
            if (s_.json) Put(stdout, item.text);
            break;
        case Kind::kText:
            if (s_.console) Put(s_.console, item.text);
            break;
        case Kind::kError:
            Put(stderr, item.text);
            break;
        case Kind::kNote:
            Put(stderr, Prefix(item.unit) + Printable(item.text));
            break;
        case Kind::kSettle:
            // Drawn a last time before settled_ is set, since Redraw does nothing afterwards. With
            // drawnLines_ at 0, Erase leaves the block where it stands.
            if (s_.inPlace) Redraw();
            // Left on the screen: nothing erases it any more.
            drawnLines_ = 0;
            settled_ = true;
            break;
    }
}

void Output::Put(std::FILE* to, const std::string& line) {
    if (to == stdout && stdoutDead_) return;
    Erase();
    // Cleared so that an old value is not taken for the cause of a failure below; EIO stands in
    // where none was set. Each line is flushed, or a full disk or closed pipe could go unnoticed
    // until later.
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), to) == line.size() &&
                         std::fputc('\n', to) != EOF && std::fflush(to) == 0;
    if (!written && to == stdout) {
        // As coreutils do: the first failure is told once, at the end, and the
        // exit code says so; nothing more is tried there.
        const int code = errno ? errno : EIO;
        stdoutDead_ = true;
        std::lock_guard lock(m_);
        if (stdoutFailure_.empty()) stdoutFailure_ = std::strerror(code);
    }
}

void Output::Erase() {
    if (!s_.inPlace || drawnLines_ == 0) return;
    // Goes up by the lines drawn and to the first column, then clears to the end of the screen.
    // The count must match what Redraw printed: too large a one would wipe lines above the block.
    std::fprintf(s_.console, "\x1b[%dA\r\x1b[J", drawnLines_);
    std::fflush(s_.console);
    drawnLines_ = 0;
    erased_ = true;
}

void Output::Redraw() {
    if (settled_) return;
    if (TerminalResized()) {
        const int fd = s_.console == stderr ? 2 : 1;
        columns_ = TerminalColumns(fd);
        rows_ = TerminalRows(fd);
    }
    const auto now = SteadyClock::now();
    std::vector<const View*> shown;
    Overall overall;
    overall.passed = passed_;
    overall.failed = failed_;
    for (auto& [unit, v] : views_) {
        // A unit's clock stops when it has ended.
        if (v.running) v.view.elapsed = std::chrono::duration<double>(now - v.started).count();
        if (v.running) ++overall.running;
        // Summed over all views, those without a line of their own too, for the single line used
        // when the block is too tall.
        overall.done += v.view.done;
        overall.total += v.view.total;
        if (v.everStarted && (!s_.watch || v.running)) shown.push_back(&v);
    }
    if (firstBegin_ != SteadyClock::time_point{}) {
        overall.elapsed = std::chrono::duration<double>(now - firstBegin_).count();
    }
    // With 24 rows, up to 23 lines are shown, the watch totals included, because the newline after
    // the last one puts the cursor on a row of its own. From 24 lines on, the block shrinks to one
    // overall line.
    std::vector<std::string> lines;
    lines.reserve(shown.size() + 1);
    for (const View* v : shown) lines.push_back(ProgressLine(v->view, columns_));
    if (s_.watch) {
        lines.push_back(Fill(
            flash::Text(FlashText::kWatchTotals),
            {std::to_string(passed_), std::to_string(failed_), std::to_string(overall.running)}));
    }
    // A block taller than the terminal would scroll away with every redraw.
    if (static_cast<int>(lines.size()) > rows_ - 1) lines = {OverallLine(overall, columns_)};
    Erase();
    for (const std::string& line : lines) std::fprintf(s_.console, "\r%s\x1b[K\n", line.c_str());
    std::fflush(s_.console);
    drawnLines_ = static_cast<int>(lines.size());
}

}  // namespace brennix::flash
