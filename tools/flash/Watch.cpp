#include "brennix/flash/Watch.h"

#include <algorithm>
#include <filesystem>

#include "brennix/cli/ParseUnsigned.h"
#include "brennix/flash/FlashTexts.h"
#include "brennix/port/PortList.h"
#include "brennix/text/NatCompare.h"

namespace brennix::flash {
namespace {

// Exactly four digits, which keeps std::stoul in UsbId from throwing and its result within 16
// bits.
bool IsHex(const std::string& s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// "0483:5740" as its two numbers, when it is one.
bool UsbId(const std::string& pattern, std::uint16_t& vid, std::uint16_t& pid) {
    const std::size_t colon = pattern.find(':');
    if (colon != 4 || pattern.size() != 9) return false;
    const std::string v = pattern.substr(0, 4);
    const std::string p = pattern.substr(5);
    if (!IsHex(v) || !IsHex(p)) return false;
    vid = static_cast<std::uint16_t>(*ParseUnsigned(v, 16));
    pid = static_cast<std::uint16_t>(*ParseUnsigned(p, 16));
    return true;
}

// Length of the bracket expression at `p` (which holds '['), 0 when unclosed.
std::size_t ClassMatch(const std::string& pattern, std::size_t p, char c, bool& matched) {
    std::size_t k = p + 1;
    const bool negate = k < pattern.size() && (pattern[k] == '!' || pattern[k] == '^');
    if (negate) ++k;
    bool found = false;
    bool first = true;
    // A ']' in first place is an ordinary member: "[]a]" matches ']' or 'a'.
    while (k < pattern.size() && (pattern[k] != ']' || first)) {
        first = false;
        // A '-' makes a range only with an end after it, so "[a-]" matches 'a' or '-'.
        if (k + 2 < pattern.size() && pattern[k + 1] == '-' && pattern[k + 2] != ']') {
            if (c >= pattern[k] && c <= pattern[k + 2]) found = true;
            k += 3;
        } else {
            if (c == pattern[k]) found = true;
            ++k;
        }
    }
    if (k >= pattern.size()) return 0;
    matched = found != negate;
    return k + 1 - p;
}

}  // namespace

// Matches the whole text, not a part of it. Only the last '*' is remembered: on a mismatch it
// takes one character more and the match resumes behind it. With "*ab" and "aab", 'b' fails
// against the second 'a', the star takes the first 'a', and "ab" then fits.
bool GlobMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            bool matched = false;
            std::size_t width = 1;
            if (pattern[p] == '?') {
                matched = true;
            } else if (pattern[p] == '[' &&
                       (width = ClassMatch(pattern, p, text[t], matched)) != 0) {
            } else {
                // An unclosed '[' has set width to 0. It counts as a plain character, and without
                // the reset p would stand still while t moves on.
                width = 1;
                matched = pattern[p] == text[t];
            }
            if (matched) {
                p += width;
                ++t;
                continue;
            }
        }
        if (starP == std::string::npos) return false;
        p = starP + 1;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<Target> MatchingPorts(const std::vector<WatchPattern>& patterns) {
    namespace fs = std::filesystem;
    std::vector<Target> out;
    // A port found by several patterns is listed once, with the label of the first, so the order
    // of the patterns matters.
    const auto add = [&](const std::string& label, const std::string& port) {
        if (std::none_of(out.begin(), out.end(), [&](const Target& t) { return t.port == port; })) {
            out.push_back({label, port});
        }
    };
    std::vector<PortFacts> system;
    bool listed = false;
    // Asks the system at most once per call, and not at all when every pattern is a path.
    const auto systemPorts = [&]() -> const std::vector<PortFacts>& {
        if (!listed) system = SystemPorts();
        listed = true;
        return system;
    };
    for (const WatchPattern& w : patterns) {
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        if (UsbId(w.pattern, vid, pid)) {
            for (const PortFacts& f : systemPorts()) {
                if (f.vid == vid && f.pid == pid) {
                    // The location is preferred to the name where the system gives one, so the
                    // target of a USB id need not be a port name.
                    add(w.label, f.location.empty() ? f.name : f.location);
                }
            }
            continue;
        }
        const std::size_t slash = w.pattern.rfind('/');
        if (slash == std::string::npos) {
            for (const PortFacts& f : systemPorts()) {
                if (GlobMatch(w.pattern, f.name)) add(w.label, f.name);
            }
            continue;
        }
        // Only the part after the last '/' is a glob; the folder is taken literally. For "/tty*"
        // the folder is "/" itself, and the join below leaves it out to avoid "//".
        const std::string folder = slash == 0 ? "/" : w.pattern.substr(0, slash);
        const std::string leaf = w.pattern.substr(slash + 1);
        std::error_code error;
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty loop through the error code, so its
        // pattern simply matches nothing yet.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            // A link left by a device that is gone leads nowhere: no port there.
            if (GlobMatch(leaf, name) && fs::exists(entry.path(), error)) names.push_back(name);
        }
        // As the port list shows them: unit2 before unit10.
        SortNaturally(names);
        for (const std::string& name : names) {
            add(w.label, (folder == "/" ? "" : folder) + "/" + name);
        }
    }
    return out;
}

std::vector<std::string> PatternWarnings(const std::vector<WatchPattern>& patterns) {
    std::vector<std::string> out;
    for (const WatchPattern& w : patterns) {
        const std::string& p = w.pattern;
        const std::size_t eq = p.find('=');
        const std::size_t slash = p.rfind('/');
        if (w.label.empty() && eq != std::string::npos && eq > 0 &&
            p.substr(0, eq).find('/') == std::string::npos) {
            // No port name holds '=', and no folder of ports begins so.
            out.push_back(Fill(Text(FlashText::kNotALabel), {p, p.substr(0, eq)}));
            continue;
        }
        if (slash == std::string::npos) continue;
        const std::string folder = slash == 0 ? "/" : p.substr(0, slash);
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            out.push_back(Fill(Text(FlashText::kNoSuchFolder), {p, folder}));
        }
    }
    return out;
}

}  // namespace brennix::flash
