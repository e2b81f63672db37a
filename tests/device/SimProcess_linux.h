#pragma once
// Process and serial-port plumbing for the test that runs brennix-sim itself.
#include <cstdint>
#include <string>
#include <vector>

namespace brennix::sim::test {

// brennix-sim running as a child process; killed if the test leaves it running.
class SimProcess {
public:
    // Starts `exe args...` and reads the port path from its first output line.
    // Throws std::runtime_error when it cannot start or prints no path.
    SimProcess(const std::string& exe, const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& PortPath() const { return portPath_; }
    long Pid() const { return pid_; }
    // Sends SIGTERM and waits; the exit code, or -1 if it did not exit normally.
    int Terminate();
    // The same with another signal.
    int Stop(int signalNumber);
    // Waits up to timeoutMs for it to end by itself; the exit code, or -1.
    int WaitForExit(int timeoutMs);

private:
    int pid_ = -1;
    int out_ = -1;
    std::string portPath_;
};

// A program run to its end.
struct Finished {
    int exitCode = -1;       // -1 when it did not end normally or in time
    bool outClosed = false;  // every process let go of standard output in time
    std::string out;
    std::string err;
};

// Runs `exe args...` and reads its standard output until no process holds it
// any more, then waits for it to end; within timeoutMs in all, after which it
// is killed. Standard error goes to the file `errPath`, which a process left
// running may go on writing to.
Finished RunToEnd(const std::string& exe, const std::vector<std::string>& args,
                  const std::string& errPath, int timeoutMs);

// Another process, by its id.
void SendSignal(long pid, int signalNumber);

// Whether this test runs as the superuser, who can give files away.
bool IsSuperuser();
// Makes the user "nobody" the owner of `path`; false when that cannot be done.
bool GiveToNobody(const std::string& path);

// The updater's side of the line, opened with plain POSIX calls.
class Port {
public:
    explicit Port(const std::string& path);  // throws std::runtime_error
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    void SetSpeed(std::int32_t baud);  // raw 8N1 at any rate
    void Write(const std::vector<std::uint8_t>& bytes);
    // Up to `count` bytes, fewer if the line stays quiet for timeoutMs.
    std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace brennix::sim::test
