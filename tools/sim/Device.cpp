#include "brennix/sim/Device.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "brennix/link/Commands.h"
#include "brennix/link/Crc16.h"
#include "brennix/sim/SimTexts.h"

namespace brennix::sim {
namespace {

constexpr std::size_t kErasePayload = 6;                     // address, access word
constexpr std::size_t kWritePayload = 6 + frame::kPageSize;  // address, access word, page

using frame::Hex;
using frame::Le32;

}  // namespace

std::string FormatEvent(const Event& event) {
    const std::string hex = Hex(event.bytes);
    switch (event.kind) {
        case Event::Kind::kSpeed:
            return Fill(Text(SimText::kLogSpeed), {std::to_string(event.speed)});
        case Event::Kind::kRx:
            return Fill(Text(SimText::kLogRx), {hex});
        case Event::Kind::kTx:
            return Fill(Text(SimText::kLogTx), {hex});
        case Event::Kind::kIgnored:
            return Fill(Text(SimText::kLogIgnored), {std::to_string(event.speed), hex});
        case Event::Kind::kBad:
            return Fill(Text(SimText::kLogBad), {hex});
        case Event::Kind::kFault:
            return Fill(Text(SimText::kLogFault), {event.text});
        case Event::Kind::kEnd:
            return Fill(Text(SimText::kLogEnd), {std::to_string(event.speed)});
    }
    return {};
}

Device::Device(DeviceOptions options) : options_(std::move(options)) {
    // Erase checks only where a block starts, so the flash must consist of whole blocks; otherwise
    // the last one would run past the end.
    if (options_.flashSize == 0 || options_.flashSize % frame::kEraseBlockSize != 0 ||
        options_.flashSize > kMaxFlashSize) {
        throw std::invalid_argument(
            Fill(Text(SimText::kFlashSize), {std::to_string(kMaxFlashSize)}));
    }
    for (std::size_t k = 0; k < options_.faults.size(); ++k) {
        for (std::size_t m = 0; m < k; ++m) {
            const FaultSpec& a = options_.faults[k];
            const FaultSpec& b = options_.faults[m];
            // Handle takes the first fault that matches, so a second one for the same request
            // would never happen.
            if (a.command == b.command && a.occurrence == b.occurrence) {
                throw std::invalid_argument(
                    Fill(Text(SimText::kSameRequest), {FormatFault(b), FormatFault(a)}));
            }
        }
    }
    flash_.assign(options_.flashSize, 0xFF);
    // The bytes already read 0xFF, but the pages do not count as erased: a write is refused until
    // an erase has covered its page.
    pages_.assign(options_.flashSize / frame::kPageSize, PageState::kUnerased);
}

void Device::SetLineSpeed(std::int32_t baud) {
    // speedKnown_ lets the first call through even if it names the value speed_ started with, so
    // the first speed is logged too.
    if (speedKnown_ && baud == speed_) return;
    speedKnown_ = true;
    speed_ = baud;
    events_.push_back({Event::Kind::kSpeed, {}, baud, {}});
}

std::vector<Action> Device::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<Action> actions;
    if (gone_) return actions;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    ParseFrames(actions);
    return actions;
}

void Device::ParseFrames(std::vector<Action>& actions) {
    std::size_t pos = 0;
    while (!gone_) {
        while (pos < pending_.size() && pending_[pos] != frame::kStart) {
            skipped_.push_back(pending_[pos++]);
        }
        const std::size_t avail = pending_.size() - pos;
        if (avail == 0) {
            FlushSkipped();
            break;
        }
        const std::uint8_t* p = pending_.data() + pos;
        // A start byte whose header cannot be a request's is line noise; look
        // for the next start byte right after it.
        const std::size_t length = avail >= 4 ? (p[2] | p[3] << 8) : 0;
        if (length > frame::kMaxRequestPayload || (avail >= 6 && p[5] != frame::kMarker)) {
            // Only the start byte is given up, because a real frame may begin among the bytes
            // after it.
            skipped_.push_back(pending_[pos++]);
            continue;
        }
        const std::size_t size = length + frame::kOverhead;
        // The frame is incomplete, so its bytes wait in pending_ for the next Feed. Noise found
        // before it stays in skipped_ and is logged once the frame is whole or dropped.
        if (avail < frame::kHeaderSize || avail < size) break;

        FlushSkipped();
        const std::span<const std::uint8_t> whole(p, size);
        pos += size;
        // The last byte is the checksum of all those before it. A frame that fails is passed over
        // whole, as one kBad event, and gets no reply.
        if (frame::Checksum(whole.data(), size - 1) != whole.back()) {
            events_.push_back({Event::Kind::kBad, {whole.begin(), whole.end()}, 0, {}});
            continue;
        }
        Handle(whole, actions);
    }
    // Erased only after the loop, since `p` and `whole` point into this buffer while requests are
    // handled.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Device::DropPartialFrame() {
    // Noise held back came before the partial frame, so appending keeps the order received and
    // makes one event of both.
    skipped_.insert(skipped_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    FlushSkipped();
}

void Device::FlushSkipped() {
    if (skipped_.empty()) return;
    events_.push_back({Event::Kind::kBad, std::move(skipped_), 0, {}});
    skipped_.clear();
}

void Device::Handle(std::span<const std::uint8_t> request, std::vector<Action>& actions) {
    // At another speed the request is logged and left unanswered. It does not count as an
    // occurrence either, so it cannot use up a fault.
    if (!options_.anySpeed && speed_ != frame::kUpdateBaud) {
        events_.push_back({Event::Kind::kIgnored, {request.begin(), request.end()}, speed_, {}});
        return;
    }
    events_.push_back({Event::Kind::kRx, {request.begin(), request.end()}, 0, {}});

    const std::uint8_t sequence = request[1];
    const std::uint8_t command = request[4];
    const auto payload = request.subspan(frame::kHeaderSize, request.size() - frame::kOverhead);
    // Counted per command value, starting at 1: a fault with occurrence 2 strikes the second
    // request of its command, whatever came between.
    const std::uint32_t occurrence = ++seen_[command];
    const auto fault = std::find_if(
        options_.faults.begin(), options_.faults.end(),
        [&](const FaultSpec& f) { return f.command == command && f.occurrence == occurrence; });

    if (fault == options_.faults.end()) {
        const Reply reply = Execute(command, payload, true);
        Send(frame::Encode(sequence, reply.status, reply.payload), 0, actions);
        return;
    }

    events_.push_back({Event::Kind::kFault, {}, 0, FormatFault(*fault)});
    const FaultKindInfo& kind = FaultKindOf(fault->kind);
    // When the fault kind is not carried out, the request is still checked and gets its usual
    // status, but flash and page states stay unchanged.
    const Reply reply = Execute(command, payload, kind.carriedOut);
    FaultReply out =
        kind.behaviour(*fault, request, frame::Encode(sequence, reply.status, reply.payload));
    // Vanishing wins over any bytes, and a drip over a plain delay. If none applies and there are
    // no bytes, the device stays silent.
    if (out.vanish) {
        gone_ = true;
        actions.push_back({{}, 0, true});
    } else if (out.dripMs > 0) {
        Trickle(out.bytes, out.dripMs, actions);
    } else if (!out.bytes.empty()) {
        Send(std::move(out.bytes), out.delayMs, actions);
    }
}

void Device::Send(std::vector<std::uint8_t> bytes, int delayMs, std::vector<Action>& actions) {
    events_.push_back({Event::Kind::kTx, bytes, 0, {}});
    actions.push_back({std::move(bytes), delayMs, false});
}

void Device::Trickle(const std::vector<std::uint8_t>& bytes, int intervalMs,
                     std::vector<Action>& actions) {
    events_.push_back({Event::Kind::kTx, bytes, 0, {}});
    int due = 0;
    for (std::uint8_t byte : bytes) {
        // Times count from the same moment, not from the byte before: three bytes at an interval
        // of 5 ms are due at 5, 10 and 15.
        due += intervalMs;
        actions.push_back({{byte}, due, false});
    }
}

Device::Reply Device::Execute(std::uint8_t command, std::span<const std::uint8_t> payload,
                              bool apply) {
    const std::optional<Command> known = CommandOf(command);
    if (!known) return {frame::kStatusUnknownCommand, {}};
    switch (*known) {
        case Command::kIdentify:
            if (!payload.empty()) return {frame::kStatusParameterCount, {}};
            return {};
        case Command::kCpuId: {
            if (payload.size() != 1) return {frame::kStatusParameterCount, {}};
            if (payload[0] != frame::kCpuIdFunction) return {frame::kStatusUnknownFunction, {}};
            Reply reply{0, {'B', 'R', 'N', 'X', 0x01, 0x00}};
            reply.payload.insert(reply.payload.end(), options_.cpuId.begin(), options_.cpuId.end());
            return reply;
        }
        case Command::kErase:
            return Erase(payload, apply);
        case Command::kWrite:
            return Write(payload, apply);
        case Command::kCount:
            break;
    }
    return {frame::kStatusUnknownCommand, {}};
}

bool Device::AccessWordMatches(std::span<const std::uint8_t> payload) const {
    // Reads bytes 4 and 5, so Erase and Write must check the payload's size before they call this.
    return frame::Le16(payload.subspan(4)) == AccessWord();
}

Device::Reply Device::Erase(std::span<const std::uint8_t> payload, bool apply) {
    if (payload.size() != kErasePayload) return {frame::kStatusParameterCount, {}};
    if (!AccessWordMatches(payload)) return {frame::kStatusCrypt, {}};
    const std::uint32_t address = Le32(payload);
    const std::uint32_t offset = address - frame::kFlashBase;
    // Below the flash base the subtraction wraps around, so the address itself is compared as well
    // as the offset.
    if (address < frame::kFlashBase || offset >= flash_.size() ||
        offset % frame::kEraseBlockSize != 0) {
        return {frame::kStatusRange, {}};
    }
    if (apply) {
        std::fill_n(flash_.begin() + offset, frame::kEraseBlockSize, 0xFF);
        // Page states must follow the bytes: this is what allows the pages of the block to be
        // written again.
        std::fill_n(pages_.begin() + offset / frame::kPageSize,
                    frame::kEraseBlockSize / frame::kPageSize, PageState::kErased);
    }
    return {};
}

Device::Reply Device::Write(std::span<const std::uint8_t> payload, bool apply) {
    if (payload.size() != kWritePayload) return {frame::kStatusParameterCount, {}};
    if (!AccessWordMatches(payload)) return {frame::kStatusCrypt, {}};
    const std::uint32_t address = Le32(payload);
    const std::uint32_t offset = address - frame::kFlashBase;
    if (address < frame::kFlashBase || offset >= flash_.size() || offset % frame::kPageSize != 0 ||
        pages_[offset / frame::kPageSize] != PageState::kErased) {
        return {frame::kStatusRange, {}};
    }
    if (apply) {
        std::copy(payload.begin() + 6, payload.end(), flash_.begin() + offset);
        pages_[offset / frame::kPageSize] = PageState::kProgrammed;
    }
    return {};
}

// The same ID bytes end the kCmdCpuId reply, so a client can compute this word from that answer.
std::uint16_t Device::AccessWord() const { return Crc16(options_.cpuId); }

std::vector<std::uint8_t> Device::Dump() const {
    const auto last = std::find(pages_.rbegin(), pages_.rend(), PageState::kProgrammed);
    // Counts the pages up to and including the last programmed one. If that is page 3 of 8, `last`
    // is 4 steps from rend and pages 0 to 3 are returned, gaps included; with none programmed the
    // result is empty.
    const std::size_t pages = static_cast<std::size_t>(pages_.rend() - last);
    return {flash_.begin(), flash_.begin() + static_cast<std::ptrdiff_t>(pages * frame::kPageSize)};
}

std::vector<Event> Device::TakeEvents() {
    std::vector<Event> out;
    // Swapping hands over the events and leaves the list empty, so each is delivered once.
    out.swap(events_);
    return out;
}

}  // namespace brennix::sim
