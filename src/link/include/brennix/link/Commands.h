#pragma once
// The device's commands, one row each: the update sends them by their row,
// the records name the steps that send them by it, and the simulator answers,
// takes faults for and lists in its help exactly these.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "brennix/text/Catalogue.h"

namespace brennix {

enum class Command { kIdentify, kCpuId, kErase, kWrite, kCount };

struct CommandRow {
    Command command;
    std::uint8_t code;
    const char* name;  // the name of the step that sends it, as the records give it
};

inline constexpr CommandRow kCommands[] = {
    {Command::kIdentify, 0xF2, "identify"},
    {Command::kCpuId, 0xF5, "cpu-id"},
    {Command::kErase, 0xF8, "erase"},
    {Command::kWrite, 0xF9, "write"},
};

static_assert(RowsInOrder(kCommands, &CommandRow::command), "one row per Command, in its order");

constexpr const CommandRow& RowOf(Command command) {
    return kCommands[static_cast<std::size_t>(command)];
}
constexpr std::uint8_t CodeOf(Command command) { return RowOf(command).code; }

// The command a code stands for; nothing for a code no row has.
constexpr std::optional<Command> CommandOf(std::uint32_t code) {
    for (const CommandRow& row : kCommands) {
        if (row.code == code) return row.command;
    }
    return std::nullopt;
}

}  // namespace brennix
