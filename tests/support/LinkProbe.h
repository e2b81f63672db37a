#pragma once
// What only tests look at in the link: the request being built and the last reply.
#include <span>

#include "brennix/link/ComIo.h"

namespace brennix {

struct LinkProbe {
    static std::uint32_t RequestLength(const TComIo& io) { return io.requestLength_; }
    static std::span<const std::uint8_t> RequestData(const TComIo& io) {
        return {io.requestData_.data(), io.requestLength_};
    }
    static std::uint8_t ReplySequence(const TComIo& io) { return io.replySequence_; }
    static std::uint8_t ReplyStatus(const TComIo& io) { return io.replyStatus_; }
    static std::uint16_t ReplyLength(const TComIo& io) { return io.replyLength_; }
    // The payload bytes of the last reply, as far as they arrived.
    static std::span<const std::uint8_t> ReplyData(const TComIo& io) { return io.ReplyData(); }
};

}  // namespace brennix
