#include "brennix/update/Updater.h"

#include <algorithm>
#include <array>
#include "brennix/link/Crc16.h"
#include "brennix/update/Pause.h"

namespace brennix {
namespace {

// A refused exchange: the outcome already says which and why.
struct StepFailed {};

// One 256-byte page from offset `off`; bytes past the end of the image are
// sent as erased flash rather than read from beyond the block.
std::array<std::uint8_t, frame::kPageSize> PageAt(std::span<const std::uint8_t> block,
                                                 std::size_t off) {
    std::array<std::uint8_t, frame::kPageSize> page;
    page.fill(0xFF);
    if (off < block.size()) {
        const std::size_t n = std::min<std::size_t>(frame::kPageSize, block.size() - off);
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(off), n, page.begin());
    }
    return page;
}

// Payload bytes 6..9 of the CPU identifier reply.
constexpr std::size_t kCpuIdAt = 6;
constexpr std::size_t kCpuIdReplyMin = kCpuIdAt + 4;

// The engine's own requests always fit; a refused append is a fault of ours.
void Appended(bool ok) {
    if (!ok) throw std::logic_error("request longer than a frame carries");
}

void Check(UpdateOutcome& outcome, int result) {
    if (result == 0) return;
    outcome.status = result;
    throw StepFailed{};
}

const char* StepText(UpdateStep step) {
    switch (step) {
        case UpdateStep::kIdentify: return update_text::kNotFound;
        case UpdateStep::kCpuId: return update_text::kCpuId;
        case UpdateStep::kErase: return update_text::kErase;
        case UpdateStep::kWrite: return update_text::kWrite;
        case UpdateStep::kOpen:
        case UpdateStep::kFinish: break;
    }
    return "";
}

}  // namespace

void UpdateHooks::Sleep(int ms) { PauseFor(ms); }

std::string OutcomeMessage(const UpdateOutcome& outcome) {
    if (outcome.ok) return {};
    if (outcome.cancelled) return update_text::kCancelled;
    if (!outcome.portText.empty()) {
        return outcome.portDetail.empty() ? outcome.portText
                                          : outcome.portText + "\r\n" + outcome.portDetail;
    }
    // The identify step reports no result text.
    if (outcome.step == UpdateStep::kIdentify || !outcome.status) return StepText(outcome.step);
    return std::string(StepText(outcome.step)) + "\r\n" + ErrorText(*outcome.status);
}

void RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks, UpdateOutcome& o) {
    using namespace update_timing;
    o = UpdateOutcome{};

    o.step = UpdateStep::kOpen;
    io.OpenPort(frame::kUpdateBaud);
    hooks.Sleep(kAfterOpenMs);

    o.step = UpdateStep::kIdentify;
    io.BeginRequest(frame::kCmdIdentify);
    Check(o, io.Transact(kFirstByteWaitMs).result);
    hooks.AfterExchange();

    o.step = UpdateStep::kCpuId;
    io.BeginRequest(frame::kCmdCpuId);
    Appended(io.AddValue(Width::kByte, frame::kCpuIdFunction));
    const Reply cpu = io.Transact(kFirstByteWaitMs);
    Check(o, cpu.result);
    // A short reply would leave the access word to bytes this reply never carried.
    if (cpu.payload.size() < kCpuIdReplyMin) Check(o, link_result::kCorrupted);
    std::array<std::uint8_t, 4> id{};
    std::copy_n(cpu.payload.begin() + kCpuIdAt, id.size(), id.begin());
    o.cpuId = id;
    io.SetAccessWord(Crc16(id));
    hooks.AfterExchange();

    const std::uint32_t size = image.ProgramSize();
    hooks.ProgressMax(static_cast<int>(size));
    hooks.Progress(0);

    const std::uint32_t pages = (size + frame::kPageSize - 1) / frame::kPageSize;
    for (std::uint32_t off = 0; off < size; off += frame::kPageSize) {
        try {
            hooks.Progress(static_cast<int>(off + frame::kPageSize));
            hooks.PumpEvents();
            const std::uint32_t address = frame::kFlashBase + off;

            if (off % frame::kEraseBlockSize == 0) {
                o.step = UpdateStep::kErase;
                o.address = address;
                io.BeginRequest(frame::kCmdErase);
                Appended(io.AddValue(Width::kLong, address));
                Appended(io.AddValue(Width::kWord, io.AccessWord()));
                Check(o, io.Transact(kFirstByteWaitMs).result);
                hooks.AfterExchange();
            }

            o.step = UpdateStep::kWrite;
            o.address = address;
            const auto page = PageAt(image.Block(), off);
            io.BeginRequest(frame::kCmdWrite);
            Appended(io.AddValue(Width::kLong, address));
            Appended(io.AddValue(Width::kWord, io.AccessWord()));
            Appended(io.AddBytes(page.data(), static_cast<std::uint16_t>(page.size())));
            Check(o, io.Transact(kFirstByteWaitMs).result);
            ++o.pagesAcknowledged;
            hooks.PageWritten(static_cast<int>(std::min(off + frame::kPageSize, size)));
            hooks.AfterExchange();

            hooks.Sleep(kAfterPageMs);
        } catch (PortError& e) {
            // Which page was cut off tells how far the device got.
            if (e.Fault() == PortFault::kGone) {
                e.AppendToDetail(" It stopped at page " + std::to_string(off / frame::kPageSize + 1) +
                                 " of " + std::to_string(pages) + ".");
            }
            throw;
        }
    }

    o.step = UpdateStep::kFinish;
    o.address.reset();
    hooks.Sleep(kBeforeIdleBaudMs);
    io.OpenPort(frame::kIdleBaud);
    hooks.Sleep(kBeforeCloseMs);
    io.ClosePort();
    o.ok = true;
}

void RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks) {
    UpdateOutcome outcome;
    try {
        RunUpdate(io, image, hooks, outcome);
    } catch (const StepFailed&) {
        throw UpdateError(OutcomeMessage(outcome));
    }
}

UpdateOutcome UpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                             const std::function<void(const UpdateOutcome&)>& onFailure) {
    struct Closer {
        TComIo& io;
        ~Closer() {
            try {
                io.ClosePort();
            } catch (...) {
                // Closing is best effort; the failure that brought us here is what counts.
            }
        }
    } closer{io};
    UpdateOutcome outcome;
    try {
        RunUpdate(io, image, hooks, outcome);
        return outcome;
    } catch (const UpdateCancelled&) {
        outcome.cancelled = true;
        return outcome;
    } catch (const StepFailed&) {
    } catch (const PortError& e) {
        outcome.portText = e.what();
        outcome.portDetail = e.Detail();
        if (e.SystemCode() != 0) outcome.systemError = e.SystemCode();
    }
    if (outcome.step != UpdateStep::kErase && outcome.step != UpdateStep::kWrite) {
        outcome.address.reset();
    }
    if (onFailure) onFailure(outcome);
    return outcome;
}

bool RunUpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                       const std::function<void(const std::string&)>& onFailure) {
    return UpdateAndClose(io, image, hooks, [&](const UpdateOutcome& outcome) {
               if (onFailure) onFailure(OutcomeMessage(outcome));
           }).ok;
}

}  // namespace brennix
