#pragma once
// What to tell a person about a port that failed, whatever the system.
#include <string>
#include <vector>

namespace brennix::advice {

std::string NotFound(const std::string& name, std::vector<std::string> systemPorts);
// `holder`: "process 123, brennix-flash", or empty when unknown.
std::string Busy(const std::string& holder);
// `group`: the group owning the device, or empty.
std::string Denied(const std::string& group);
std::string NotSerial(const std::string& name);
std::string Gone();
// `limit`: how many files the program may have open, or 0 when unknown.
std::string NoDescriptors(long limit);
std::string WriteTimedOut(int ms);

}  // namespace brennix::advice
