// Test-only, loaded into a Wine process with LD_PRELOAD: lets a Wine COM port
// lead to a pseudo-terminal. A pty has no modem lines and no UART settings,
// and Wine's serial code asks for both. Where such a request fails on a pty,
// this answers as a plain UART would; a call that succeeded is never touched.
//
// It also logs, to the file named by BRENNIX_WINE_SERIAL_LOG, one line
// "speed N" each time the speed the program asked for changes. Wine sets a
// speed it has no Bxxx for as Linux allows: a custom divisor (TIOCSSERIAL)
// with B38400, so the speed is the one a real UART would run at.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

// Answered with baud_base / 1 for any speed up to it: the speed asked for
// comes back exactly.
#define BASE_BAUD 4681728

// The kernel's termios2 (TCSETS2 and the like), which glibc's headers do not
// offer beside <termios.h>.
struct kernel_termios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
#define K_TCGETS2 _IOR('T', 0x2A, struct kernel_termios2)
#define K_TCSETS2 _IOW('T', 0x2B, struct kernel_termios2)
#define K_TCSETSW2 _IOW('T', 0x2C, struct kernel_termios2)
#define K_TCSETSF2 _IOW('T', 0x2D, struct kernel_termios2)
#define K_BOTHER 0010000

// What a UART keeps that a pty has not, per device, for the life of the process.
struct line {
    dev_t rdev;
    int modem;
    struct serial_struct serial;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct line lines[32];
static int line_count;

static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_tcsetattr)(int, int, const struct termios*);

static void resolve(void) {
    if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    if (!real_tcsetattr)
        real_tcsetattr = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
}

// Unix 98 pty slaves: majors 136 to 143.
static int pty_device(int fd, dev_t* rdev) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    if (major(st.st_rdev) < 136 || major(st.st_rdev) > 143) return 0;
    *rdev = st.st_rdev;
    return 1;
}

// Called with the lock held.
static struct line* line_of(dev_t rdev) {
    for (int i = 0; i < line_count; ++i)
        if (lines[i].rdev == rdev) return &lines[i];
    struct line* l = &lines[line_count < 32 ? line_count++ : 31];
    memset(l, 0, sizeof *l);
    l->rdev = rdev;
    // After open a UART raises DTR and RTS; the device at the other end is there.
    l->modem = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
    l->serial.type = PORT_16550A;
    l->serial.line = (int)minor(rdev);
    l->serial.baud_base = BASE_BAUD;
    l->serial.xmit_fifo_size = 16;
    l->serial.close_delay = 50;
    l->serial.closing_wait = 3000;
    return l;
}

static unsigned long standard_speed(speed_t code) {
    static const struct {
        speed_t code;
        unsigned long baud;
    } table[] = {
        {B0, 0},
        {B50, 50},
        {B75, 75},
        {B110, 110},
        {B134, 134},
        {B150, 150},
        {B200, 200},
        {B300, 300},
        {B600, 600},
        {B1200, 1200},
        {B1800, 1800},
        {B2400, 2400},
        {B4800, 4800},
        {B9600, 9600},
        {B19200, 19200},
        {B38400, 38400},
        {B57600, 57600},
        {B115200, 115200},
        {B230400, 230400},
        {B460800, 460800},
        {B500000, 500000},
        {B576000, 576000},
        {B921600, 921600},
        {B1000000, 1000000},
        {B1152000, 1152000},
        {B1500000, 1500000},
        {B2000000, 2000000},
        {B2500000, 2500000},
        {B3000000, 3000000},
        {B3500000, 3500000},
        {B4000000, 4000000},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (table[i].code == code) return table[i].baud;
    return 0;
}

// The speed a UART runs at with this CBAUD code: B38400 means the custom
// divisor while ASYNC_SPD_CUST is set.
static unsigned long speed_of(const struct line* l, tcflag_t cflag, speed_t other) {
    const speed_t code = cflag & CBAUD;
    if (code == K_BOTHER) return other;
    if (code == B38400 && (l->serial.flags & ASYNC_SPD_MASK) == ASYNC_SPD_CUST &&
        l->serial.custom_divisor > 0)
        return (unsigned long)l->serial.baud_base / (unsigned long)l->serial.custom_divisor;
    return standard_speed(code);
}

// The speed the line has now, as a UART would run at it; -1 when unknown.
static long line_speed(const struct line* l, int fd) {
    struct kernel_termios2 t;
    if (real_ioctl(fd, K_TCGETS2, &t) != 0) return -1;
    return (long)speed_of(l, t.c_cflag, t.c_ospeed);
}

static void log_speed(unsigned long speed) {
    const char* path = getenv("BRENNIX_WINE_SERIAL_LOG");
    if (!path || !*path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[48];
    const int n = snprintf(text, sizeof text, "speed %lu\n", speed);
    if (write(fd, text, (size_t)n) != n) {
        // Nothing to do: the test that reads the log will miss the line.
    }
    close(fd);
}

// Logs a change of the line's settings that changes its speed, from `before`
// (-1: unknown, then every setting is logged). Called with the lock held.
static void note_speed(long before, unsigned long after) {
    if (before < 0 || (unsigned long)before != after) log_speed(after);
}

// Answers a request that failed on a pty; 0 for one that is none of ours.
static int fill_in(int fd, dev_t rdev, unsigned long request, void* arg) {
    switch (request) {
        case TIOCSBRK:
        case TIOCCBRK:
            return 1;
        case TIOCMGET:
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
        case TIOCGICOUNT:
        case TIOCGSERIAL:
        case TIOCSSERIAL:
        case TIOCSERGETLSR:
            if (!arg) return 0;
            break;
        default:
            return 0;
    }
    pthread_mutex_lock(&lock);
    struct line* l = line_of(rdev);
    switch (request) {
        case TIOCMGET:
            *(int*)arg = l->modem;
            break;
        case TIOCMSET:
            l->modem = *(const int*)arg;
            break;
        case TIOCMBIS:
            l->modem |= *(const int*)arg;
            break;
        case TIOCMBIC:
            l->modem &= ~*(const int*)arg;
            break;
        case TIOCGICOUNT:
            memset(arg, 0, sizeof(struct serial_icounter_struct));
            break;
        case TIOCGSERIAL:
            *(struct serial_struct*)arg = l->serial;
            break;
        case TIOCSSERIAL: {
            const long before = line_speed(l, fd);
            l->serial = *(const struct serial_struct*)arg;
            const long after = line_speed(l, fd);
            if (after >= 0) note_speed(before, (unsigned long)after);
            break;
        }
        case TIOCSERGETLSR:
            *(unsigned int*)arg = TIOCSER_TEMT;
            break;
    }
    pthread_mutex_unlock(&lock);
    return 1;
}

// A termios setting made by ioctl: note its speed once the call went through.
static int is_termios_set(unsigned long request) {
    return request == TCSETS || request == TCSETSW || request == TCSETSF || request == K_TCSETS2 ||
           request == K_TCSETSW2 || request == K_TCSETSF2;
}

static unsigned long requested_speed(const struct line* l, unsigned long request, const void* arg) {
    // The kernel's termios and termios2 both start with the four flag words.
    const tcflag_t cflag = ((const tcflag_t*)arg)[2];
    const speed_t other = (request == TCSETS || request == TCSETSW || request == TCSETSF)
                              ? 0
                              : ((const struct kernel_termios2*)arg)->c_ospeed;
    return speed_of(l, cflag, other);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    resolve();

    dev_t rdev;
    const int pty = pty_device(fd, &rdev);
    const int setting = pty && arg && is_termios_set(request);
    long before = -1;
    if (setting) {
        pthread_mutex_lock(&lock);
        before = line_speed(line_of(rdev), fd);
        pthread_mutex_unlock(&lock);
    }

    const int result = real_ioctl(fd, request, arg);
    const int saved = errno;
    if (!pty) return result;
    if (result == 0 && setting) {
        pthread_mutex_lock(&lock);
        note_speed(before, requested_speed(line_of(rdev), request, arg));
        pthread_mutex_unlock(&lock);
    }
    if (result == 0) {
        errno = saved;
        return result;
    }
    if (fill_in(fd, rdev, request, arg)) return 0;
    errno = saved;
    return result;
}

int tcsetattr(int fd, int action, const struct termios* t) {
    resolve();
    dev_t rdev;
    const int pty = pty_device(fd, &rdev);
    long before = -1;
    if (pty) {
        pthread_mutex_lock(&lock);
        before = line_speed(line_of(rdev), fd);
        pthread_mutex_unlock(&lock);
    }
    const int result = real_tcsetattr(fd, action, t);
    const int saved = errno;
    if (pty && result == 0) {
        pthread_mutex_lock(&lock);
        note_speed(before, speed_of(line_of(rdev), t->c_cflag, t->c_ospeed));
        pthread_mutex_unlock(&lock);
    }
    errno = saved;
    return result;
}
