/*
 * Reads and writes INI entries by scanning lines. Each line has all blanks removed before it is
 * compared, so "[ App ]" matches section App and "s id = 1" matches key sid. A write first copies
 * the file line by line into the working copy next to it with the entry set, and rewrites the
 * original from that copy only after the copy has closed cleanly. text_file owns a FILE and its
 * getline buffer, keeps write errors sticky and checks the close. Reads open the file again on
 * every call, and nothing is cached.
 */
#include "services/ini_file.h"

#include "platform/path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// White space as the C library classifies it in the "C" locale.
bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool starts_entry(const std::string &stripped, const std::string &key)
{
    // The '=' must follow the key directly, so "sid" does not match "sidx=1" or a bare "sid".
    return stripped.compare(0, key.size(), key) == 0 && stripped.size() > key.size() &&
           stripped[key.size()] == '=';
}

bool starts_section(const std::string &stripped)
{
    // Any line that starts with '[' ends a section, even without a closing bracket.
    return !stripped.empty() && stripped[0] == '[';
}

class text_file {
public:
    explicit text_file(FILE *f) : f_(f) {}
    text_file(const text_file &) = delete;
    text_file &operator=(const text_file &) = delete;
    ~text_file()
    {
        if (f_)
            std::fclose(f_);
        std::free(buf_);
    }
    bool is_open() const { return f_ != nullptr; }

    // The next line without its line feed; false at the end or on a read error.
    bool next_line(std::string &line)
    {
        // getline grows buf_ as needed and reuses it for later lines; a carriage return before the
        // line feed stays in the line until IniStripBlanks removes it.
        ssize_t n = ::getline(&buf_, &cap_, f_);
        if (n < 0)
            return false;
        line.assign(buf_, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return true;
    }
    bool read_failed() const { return std::ferror(f_) != 0; }

    // Writes the line and a line break; the result sticks until close().
    void put_line(const std::string &line)
    {
        if (ok_ && (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || std::fputc('\n', f_) == EOF))
            ok_ = false;
    }
    // Flushes and closes; true only when every write reached the file.
    bool close()
    {
        // The flush comes first so buffered write errors show up; fclose runs even when ok is
        // already false, so the stream is always released.
        bool ok = ok_ && std::fflush(f_) == 0 && !std::ferror(f_);
        ok = (std::fclose(f_) == 0) && ok;
        // Cleared so the destructor does not close the stream a second time.
        f_ = nullptr;
        return ok;
    }

private:
    FILE *f_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    bool ok_ = true;
};

FILE *open_fd(int fd, const char *mode)
{
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, mode);
    if (!f)
        ::close(fd);
    return f;
}

// Pass 1: the file with the entry set, into the working copy.
bool write_working_copy(text_file &in, text_file &out, const std::string &section, const std::string &key,
                        const std::string &value)
{
    const std::string header = "[" + section + "]";
    // Entries are written with spaces around '=', whatever spacing the file had before.
    const std::string entry = key + " = " + value;
    bool written = false;
    std::string line;
    while (in.next_line(line)) {
        // Each line is copied before it is examined, so the matching header itself is kept.
        out.put_line(line);
        // Only the first matching section gets the entry; later sections with the same name are
        // copied unchanged.
        if (written || IniStripBlanks(line) != header)
            continue;
        while (!written && in.next_line(line)) {
            std::string stripped = IniStripBlanks(line);
            // A following section header ends this section, so the entry goes just before that
            // header.
            if (starts_section(stripped)) {
                out.put_line(entry);
                out.put_line(line);
                written = true;
            } else if (starts_entry(stripped, key)) {
                out.put_line(entry);
                written = true;
            } else {
                out.put_line(line);
            }
        }
        if (!written) { // the section runs to the end of the file
            out.put_line(entry);
            written = true;
        }
    }
    // After a read error the working copy is incomplete, so the caller must not copy it back.
    if (in.read_failed())
        return false;
    // No such section: setting fsi in App in a file without "[App]" appends "[App]" and "fsi = 1"
    // at the end.
    if (!written) {
        out.put_line(header);
        out.put_line(entry);
    }
    return true;
}

// Pass 2: the complete working copy back into the file.
bool copy_back(const std::string &backup, const std::string &path)
{
    text_file in(std::fopen(backup.c_str(), "r"));
    if (!in.is_open())
        return false;
    // The file exists (pass 1 read it); it is never created here.
    text_file out(open_fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), "w"));
    if (!out.is_open())
        return false;
    std::string line;
    while (in.next_line(line))
        out.put_line(line);
    // Taken before close, so both a read error and a failed write make the result false.
    bool read_ok = !in.read_failed();
    return out.close() && read_ok;
}

} // namespace

// Inner blanks are removed as well, so an entry "name = a b" reads back as "ab".
std::string IniStripBlanks(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!is_blank(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

std::string IniBackupPath(std::string fileName)
{
    return fileName + ".zbk";
}

std::string IniReadString(std::string section, std::string key, std::string def, std::string fileName)
{
    text_file in(std::fopen(host_path(fileName).c_str(), "r"));
    if (!in.is_open())
        return def;
    const std::string header = "[" + section + "]";
    std::string line;
    for (;;) {
        // Reaching the end without finding the header gives def.
        if (!in.next_line(line))
            return def;
        if (IniStripBlanks(line) == header)
            break;
    }
    while (in.next_line(line)) {
        std::string stripped = IniStripBlanks(line);
        // The key is looked for only up to the next section header.
        if (starts_section(stripped))
            return def;
        // "key=" alone counts as missing.
        if (starts_entry(stripped, key) && stripped.size() > key.size() + 1)
            return stripped.substr(key.size() + 1);
    }
    return def;
}

int IniTextToInt(const std::string &text, int fallback)
{
    const char *s = text.c_str();
    char *end = nullptr;
    // Cleared so that an ERANGE left over from an earlier call is not taken for overflow.
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // No digits read gives 0 rather than fallback: "abc" gives 0, while "99999999999" gives
    // fallback.
    if (end == s)
        return 0;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return fallback;
    return static_cast<int>(v);
}

int IniReadInt(std::string section, std::string key, std::string fileName, int def)
{
    // def is passed as text, so a missing entry converts back to def: 1 becomes "1" and then 1.
    std::string text = IniReadString(section, key, std::to_string(def), fileName);
    return IniTextToInt(text, def);
}

static std::string double_text(double value)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << value;
    return s.str();
}

double IniReadDouble(std::string section, std::string key, std::string fileName, double def)
{
    std::string text = IniReadString(section, key, double_text(def), fileName);
    // The "C" locale's decimal point, whatever locale the program runs in.
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // Text that starts with no number gives 0.0, not def.
    return ::strtod_l(text.c_str(), nullptr, c_locale);
}

bool IniWriteString(std::string section, std::string key, std::string value, std::string fileName)
{
    const std::string path = host_path(fileName);
    const std::string backup = host_path(IniBackupPath(fileName));

    // Opened without O_CREAT, so a missing file makes the write fail and nothing is created.
    int in_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in_fd >= 0 && ::fstat(in_fd, &st) != 0) {
        ::close(in_fd);
        return false;
    }
    text_file in(open_fd(in_fd, "r"));
    if (!in.is_open())
        return false;

    // The working copy holds the same settings, so it gets the file's permissions,
    // also when an older copy with other permissions is still there.
    const mode_t mode = st.st_mode & 07777;
    // The creation mode passes through the umask and has no effect on a copy that already exists,
    // so fchmod sets the full mode afterwards.
    int out_fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
    if (out_fd >= 0 && ::fchmod(out_fd, mode) != 0) {
        ::close(out_fd);
        return false;
    }
    text_file out(open_fd(out_fd, "w"));
    if (!out.is_open())
        return false;

    bool copied = write_working_copy(in, out, section, key, value);
    if (!out.close() || !copied)
        return false; // the file is untouched
    return copy_back(backup, path);
}

bool IniWriteInt(std::string section, std::string key, std::string fileName, int value)
{
    return IniWriteString(section, key, std::to_string(value), fileName);
}

bool IniWriteDouble(std::string section, std::string key, std::string fileName, double value)
{
    return IniWriteString(section, key, double_text(value), fileName);
}
