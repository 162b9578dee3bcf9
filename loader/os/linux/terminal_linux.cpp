// The terminal on POSIX systems: the encoding is the locale's character
// type (main sets it from the environment), converted to with iconv.
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/terminal.h"

namespace {

// The terminal's encoding, or empty when it takes UTF-8 as it is.
std::string TerminalEncoding() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return {};
    return codeset;
}

std::string Convert(std::string_view utf8, const std::string& encoding) {
    const iconv_t converter = iconv_open((encoding + "//TRANSLIT").c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string in(utf8);
    std::string out(in.size() * 4 + 16, '\0');
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) !=
            static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A character the encoding lacks even by transliteration.
        if (outLeft > 0) {
            *outPointer++ = '?';
            --outLeft;
        }
        ++inPointer;
        --inLeft;
        while (inLeft > 0 && (static_cast<unsigned char>(*inPointer) & 0xC0) == 0x80) {
            ++inPointer;
            --inLeft;
        }
    }
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

void PrepareTerminal() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool WriteTextNow(std::FILE* stream, std::string_view utf8) {
    const std::string encoding = IsTerminal(stream) ? TerminalEncoding() : std::string();
    const std::string text = encoding.empty() ? std::string(utf8) : Convert(utf8, encoding);
    // The descriptor, not the C library's buffer: only this thread writes
    // to it, and the process's exit never waits on a lock this write holds.
    const int fd = fileno(stream);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EAGAIN) {
            // A descriptor someone else made non-blocking.
            pollfd ready{fd, POLLOUT, 0};
            (void)poll(&ready, 1, -1);
        } else if (wrote < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
