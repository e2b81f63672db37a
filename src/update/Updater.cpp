#include "brennix/update/Updater.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "brennix/link/Crc16.h"
#include "brennix/link/Frame.h"
#include "brennix/update/Pause.h"

namespace brennix {
namespace {

// One 256-byte page from offset `off` of the image's first `size` bytes: what
// lies past them, in the last page, goes as erased flash, whatever the block
// holds there.
std::array<std::uint8_t, frame::kPageSize> PageAt(std::span<const std::uint8_t> block,
                                                  std::uint32_t size, std::size_t off) {
    std::array<std::uint8_t, frame::kPageSize> page;
    page.fill(0xFF);
    // The smaller of the two limits keeps the copy inside the block. With size 600 and off 512, 88
    // bytes are copied and the other 168 stay 0xFF.
    const std::size_t end = std::min<std::size_t>(size, block.size());
    // Without this test, end - off would wrap round for an offset past the end.
    if (off < end) {
        const std::size_t n = std::min<std::size_t>(frame::kPageSize, end - off);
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

const char* StepText(UpdateStep step) {
    const auto& failure = kSteps[static_cast<std::size_t>(step)].failure;
    return failure ? Text(*failure) : "";
}

// The update's run, step by step; every step says whether to go on.
class Run {
public:
    Run(TComIo& io, UpdateHooks& hooks, UpdateOutcome& o) : io_(io), hooks_(hooks), o_(o) {}

    // Serves the start and the finish, which differ only in baud rate. A note from the port is
    // kept in the outcome even if a later step fails.
    bool Opened(std::int32_t baud) {
        if (!PortOk(io_.OpenPort(baud))) return false;
        if (std::string note = io_.PortNote(); !note.empty()) o_.notes.push_back(std::move(note));
        return true;
    }

    // An exchange that went through with status 0; anything else is recorded.
    bool Answered(const LinkResult& r) {
        switch (r.kind()) {
            case LinkResult::Kind::kPort:
                return PortOk(r.port());
            case LinkResult::Kind::kStopped:
                if (o_.step == UpdateStep::kErase || o_.step == UpdateStep::kWrite) {
                    o_.unconfirmed = UpdateOutcome::Unconfirmed{o_.step, o_.pagesAcknowledged + 1};
                }
                return Cancelled();
            case LinkResult::Kind::kDevice:
            case LinkResult::Kind::kLinkFault:
                break;
        }
        if (!r.ok()) {
            o_.status = r.Code();
            return false;
        }
        hooks_.AfterExchange();
        return !hooks_.StopRequested() || Cancelled();
    }

    // For a reply that arrived without error but that the procedure cannot use.
    bool Refused(int code) {
        o_.status = code;
        return false;
    }

private:
    // An empty PortStatus means success. A system code of 0 counts as none and leaves systemError
    // empty.
    bool PortOk(const PortStatus& failure) {
        if (!failure) return true;
        o_.port = *failure;
        if (failure->systemCode != 0) o_.systemError = failure->systemCode;
        return false;
    }
    bool Cancelled() {
        o_.cancelled = true;
        return false;
    }

    TComIo& io_;
    UpdateHooks& hooks_;
    UpdateOutcome& o_;
};

bool Procedure(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks, UpdateOutcome& o) {
    using namespace timing;
    Run run(io, hooks, o);
    const std::uint32_t size = image.ProgramSize();
    o.pages = image.PageCount();

    o.step = UpdateStep::kOpen;
    if (!run.Opened(frame::kUpdateBaud)) return false;
    hooks.Sleep(Ms(kAfterOpen));

    o.step = UpdateStep::kIdentify;
    io.BeginRequest(CodeOf(Command::kIdentify));
    if (!run.Answered(io.Transact(Ms(kFirstByteWait)).result)) return false;

    o.step = UpdateStep::kCpuId;
    io.BeginRequest(CodeOf(Command::kCpuId));
    Appended(io.AddValue(Width::kByte, frame::kCpuIdFunction));
    const Exchange cpu = io.Transact(Ms(kFirstByteWait));
    if (cpu.result.ok() && cpu.payload.size() < kCpuIdReplyMin) {
        // A short reply would leave the access word to bytes this reply never carried.
        return run.Refused(link_result::kCorrupted);
    }
    std::array<std::uint8_t, 4> id{};
    if (cpu.result.ok()) {
        std::copy_n(cpu.payload.begin() + kCpuIdAt, id.size(), id.begin());
        o.cpuId = id;
        io.SetAccessWord(Crc16(id));
    }
    if (!run.Answered(cpu.result)) return false;
    if (!hooks.AcceptDevice(id)) {
        o.cpuId.reset();
        o.refusedCpuId = id;
        return false;
    }

    hooks.ProgressMax(static_cast<int>(size));
    hooks.Progress(0);

    o.alreadyHeld = hooks.HoldsThisImage(id);
    if (o.alreadyHeld) o.notes.push_back(Text(UpdateText::kAlreadyHeld));
    for (std::uint32_t off = 0; !o.alreadyHeld && off < size; off += frame::kPageSize) {
        hooks.Progress(static_cast<int>(off + frame::kPageSize));
        hooks.PumpEvents();
        const std::uint32_t address = frame::kFlashBase + off;

        if (off % frame::kEraseBlockSize == 0) {
            o.step = UpdateStep::kErase;
            o.address = address;
            io.BeginRequest(CodeOf(Command::kErase));
            Appended(io.AddValue(Width::kLong, address));
            Appended(io.AddValue(Width::kWord, io.AccessWord()));
            if (!run.Answered(io.Transact(Ms(kFirstByteWait)).result)) return false;
        }

        o.step = UpdateStep::kWrite;
        o.address = address;
        const auto page = PageAt(image.Block(), size, off);
        io.BeginRequest(CodeOf(Command::kWrite));
        Appended(io.AddValue(Width::kLong, address));
        Appended(io.AddValue(Width::kWord, io.AccessWord()));
        Appended(io.AddBytes(page.data(), static_cast<std::uint16_t>(page.size())));
        const Exchange written = io.Transact(Ms(kFirstByteWait));
        if (written.result.ok()) {
            ++o.pagesAcknowledged;
            o.allPagesAcknowledged = o.pagesAcknowledged == o.pages;
            hooks.PageWritten(static_cast<int>(std::min(off + frame::kPageSize, size)));
        }
        if (!run.Answered(written.result)) return false;

        hooks.Sleep(Ms(kAfterPage));
    }

    o.step = UpdateStep::kFinish;
    o.address.reset();
    hooks.Sleep(Ms(kBeforeIdleBaud));
    if (!run.Opened(frame::kIdleBaud)) return false;
    hooks.Sleep(Ms(kBeforeClose));
    io.ClosePort();
    return true;
}

// What a stop left on the device, as far as its replies tell.
std::string CancelMessage(const UpdateOutcome& o) {
    const bool touched = o.step == UpdateStep::kErase || o.step == UpdateStep::kWrite ||
                         o.step == UpdateStep::kFinish;
    if (!touched) return Text(UpdateText::kCancelledUntouched);
    const std::string of = std::to_string(o.pages);
    if (o.allPagesAcknowledged) return Fill(Text(UpdateText::kCancelledWhole), {of});
    if (o.unconfirmed) {
        return Fill(
            Text(o.unconfirmed->step == UpdateStep::kErase ? UpdateText::kCancelledEraseUnconfirmed
                                                           : UpdateText::kCancelledPageUnconfirmed),
            {std::to_string(o.unconfirmed->page), of});
    }
    return Text(UpdateText::kCancelled);
}

}  // namespace

void UpdateHooks::Sleep(int ms) { PauseFor(ms); }

std::string CpuIdText(const std::optional<std::array<std::uint8_t, 4>>& cpuId) {
    if (!cpuId) return {};
    const auto& b = *cpuId;
    char id[9];
    std::snprintf(id, sizeof id, "%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
    return id;
}

std::string OutcomeMessage(const UpdateOutcome& outcome) {
    if (outcome.ok) return {};
    if (outcome.cancelled) return CancelMessage(outcome);
    if (outcome.refusedCpuId) {
        return Fill(Text(UpdateText::kOtherDevice), {CpuIdText(outcome.refusedCpuId)});
    }
    if (outcome.port) {
        std::string message = outcome.port->Message();
        // Which page was cut off tells how far the device got.
        if (outcome.port->fault == PortFault::kGone &&
            (outcome.step == UpdateStep::kErase || outcome.step == UpdateStep::kWrite)) {
            message += Fill(
                Text(UpdateText::kStoppedAtPage),
                {std::to_string(outcome.pagesAcknowledged + 1), std::to_string(outcome.pages)});
        }
        return message;
    }
    // The identify step reports no result text.
    if (outcome.step == UpdateStep::kIdentify || !outcome.status) return StepText(outcome.step);
    return std::string(StepText(outcome.step)) + "\r\n" + ErrorText(*outcome.status);
}

std::string WhatToDo(const UpdateOutcome& outcome) {
    if (outcome.ok || outcome.cancelled || outcome.refusedCpuId) return {};
    std::optional<UpdateText> kind;
    if (outcome.port) {
        if (outcome.port->fault == PortFault::kGone && outcome.step != UpdateStep::kOpen) {
            kind = UpdateText::kAdviceGone;
        } else if (outcome.port->fault == PortFault::kNotFound) {
            kind = UpdateText::kAdviceNoUnit;
        } else if (outcome.port->fault == PortFault::kBusy) {
            kind = UpdateText::kAdviceBusy;
        } else if (outcome.port->fault == PortFault::kSpeed) {
            kind = UpdateText::kAdviceSpeed;
        } else if (outcome.port->advice.empty()) {
            // A code we have no words of our own for.
            kind = UpdateText::kAdvicePort;
        }
    } else if (outcome.step == UpdateStep::kIdentify || outcome.status == link_result::kNoAnswer) {
        kind = UpdateText::kAdviceNoAnswer;
    } else if (outcome.status == link_result::kCorrupted ||
               outcome.status == link_result::kWrongChecksum ||
               outcome.status == link_result::kWrongSequence) {
        kind = UpdateText::kAdviceTrickle;
    } else if (outcome.status == frame::kStatusRange) {
        kind = UpdateText::kAdviceRange;
    } else if (outcome.status) {
        kind = UpdateText::kAdviceRefused;
    }
    // Erasing began: what the device held is gone, whatever the reason. That
    // matters most, so it is said first.
    const bool partial = outcome.step == UpdateStep::kErase || outcome.step == UpdateStep::kWrite;
    std::string out = partial ? Text(UpdateText::kAdvicePartial) : "";
    if (kind) out += (out.empty() ? "" : " ") + std::string(Text(*kind));
    return out;
}

UpdateOutcome RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks) {
    // The callback set below refers to hooks. Clearing it on every way out, exceptions included,
    // keeps io from calling hooks that may no longer exist.
    struct StopRequestScope {
        TComIo& io;
        ~StopRequestScope() { io.SetStopRequest(nullptr); }
    } scope{io};
    io.SetStopRequest([&hooks] { return hooks.StopRequested(); });

    UpdateOutcome outcome;
    outcome.ok = Procedure(io, image, hooks, outcome);
    if (outcome.step != UpdateStep::kErase && outcome.step != UpdateStep::kWrite) {
        outcome.address.reset();
    }
    return outcome;
}

UpdateOutcome UpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                             const std::function<void(const UpdateOutcome&)>& onFailure) {
    // Closed on every path, a hook's exception included.
    struct Closer {
        // After a successful run this is a second close, because Procedure has already closed the
        // port, so ClosePort has to accept that.
        TComIo& io;
        ~Closer() { io.ClosePort(); }
    } closer{io};
    UpdateOutcome outcome = RunUpdate(io, image, hooks);
    // Runs while the port is still open, as closer acts only on return. A refused device is
    // reported here, a cancellation is not; if a hook throws, the outcome is lost and this call
    // never happens.
    if (!outcome.ok && !outcome.cancelled && onFailure) onFailure(outcome);
    return outcome;
}

}  // namespace brennix
