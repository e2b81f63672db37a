#include "Updater.h"

#include <QThread>
#include <algorithm>
#include <array>

#include "Crc16.h"

namespace brennix {
namespace {

[[noreturn]] void Fail(const char* step, int result) {
    throw UpdateError(std::string(step) + "\r\n" + ErrorText(result));
}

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
constexpr std::size_t kCpuIdReplyMin = 10;

}  // namespace

void UpdateHooks::Sleep(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

void RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks) {
    using namespace update_timing;

    io.OpenPort(frame::kUpdateBaud);
    hooks.Sleep(kAfterOpenMs);

    io.BeginRequest(frame::kCmdIdentify);
    if (io.Transact(kFirstByteWaitMs) != 0) throw UpdateError(update_text::kNotFound);
    hooks.AfterExchange();

    io.BeginRequest(frame::kCmdCpuId);
    io.AddValue(0, frame::kCpuIdFunction);
    int r = io.Transact(kFirstByteWaitMs);
    if (r != 0) Fail(update_text::kCpuId, r);
    // A short reply would leave the access word to stale bytes of an earlier reply.
    if (io.ReplyLength() < kCpuIdReplyMin) Fail(update_text::kCpuId, link_result::kCorrupted);
    io.SetAccessWord(Crc16(std::span(io.ReplyData()).subspan(kCpuIdAt, 4)));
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
            io.BeginRequest(frame::kCmdErase);
            io.AddValue(2, address);
            io.AddValue(1, io.AccessWord());
            r = io.Transact(kFirstByteWaitMs);
            if (r != 0) Fail(update_text::kErase, r);
            hooks.AfterExchange();
        }

        const auto page = PageAt(image.Block(), off);
        io.BeginRequest(frame::kCmdWrite);
        io.AddValue(2, address);
        io.AddValue(1, io.AccessWord());
        io.AddBytes(page.data(), static_cast<std::uint16_t>(page.size()));
        r = io.Transact(kFirstByteWaitMs);
        if (r != 0) Fail(update_text::kWrite, r);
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

    hooks.Sleep(kBeforeIdleBaudMs);
    io.OpenPort(frame::kIdleBaud);
    hooks.Sleep(kBeforeCloseMs);
    io.ClosePort();
}

bool RunUpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                       const std::function<void(const std::string&)>& onFailure) {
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
    try {
        RunUpdate(io, image, hooks);
        return true;
    } catch (const UpdateError& e) {
        if (onFailure) onFailure(e.what());
    } catch (const PortError& e) {
        if (onFailure) onFailure(e.Message());
    }
    return false;
}

}  // namespace brennix
