/*
 * Builds the map from drive letters C to Z to the disk images or block devices they stand for.
 * volume_map_scan lists usable block devices from sysfs, and volume_map_assign gives them letters
 * while keeping the letters of the previous map. The result is cached in g_default under g_mutex,
 * filled on first use and replaced by volume_map_refresh. When RECOVERY_VOLUMES is set it replaces
 * the scan entirely, and RECOVERY_EXTRA_VOLUMES is merged on top at every lookup. Callers resolve
 * a letter to its target, or test whether an opened file is one of the targets.
 */
#include "platform/volume_map.h"

#include "platform/block_device.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

// Guards g_scanned and g_default; the scan runs while it is held.
std::mutex g_mutex;
bool g_scanned = false;
// The cached scan result, sorted by letter; it is passed into the next assignment so that devices
// keep their letters across refreshes.
std::vector<volume_entry_t> g_default;

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

// Only C to Z are drive letters here; A and B are refused.
bool letter_ok(char c)
{
    return c >= 'C' && c <= 'Z';
}

std::string resolve(const std::string &path)
{
    char buf[PATH_MAX];
    // Resolves the sysfs symlink to the device's folder; empty when realpath fails.
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The node under /dev: DEVNAME of the uevent file, else the name with sysfs's '!'
// standing for '/'.
std::string dev_name(const std::string &dir, const std::string &name)
{
    std::string uevent = sysfs_read_text(dir + "/uevent");
    size_t p = uevent.find("DEVNAME=");
    // DEVNAME must start a line, so a key that merely ends in those letters is not taken.
    if (p != std::string::npos && (p == 0 || uevent[p - 1] == '\n')) {
        size_t e = uevent.find('\n', p);
        return uevent.substr(p + 8, e == std::string::npos ? std::string::npos : e - p - 8);
    }
    std::string n = name;
    std::replace(n.begin(), n.end(), '!', '/');
    return n;
}

struct candidate_t {
    int group; // 0 hardware, 1 virtual
    std::string name;
    std::string node;
};

void refresh_locked()
{
    // Passing in the old map keeps the letters of devices that are still present.
    g_default = volume_map_assign(g_default, volume_map_scan(SYSFS_ROOT, "/dev"));
    g_scanned = true;
}

} // namespace

// The entries of a map text in their order; '*' stands for "the first free letter"
// where any_letter allows it. Items with a letter but no path go to `pathless` when given.
static std::vector<volume_entry_t> parse_items(const std::string &text, bool any_letter,
                                               std::vector<std::string> *pathless = nullptr)
{
    std::vector<volume_entry_t> out;
    size_t start = 0;
    // The <= makes the text after the last ';', or an empty text, still count as one item.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = trim(text.substr(start, end - start));
        start = end + 1;
        size_t eq = item.find('=');
        std::string name = eq == std::string::npos ? std::string() : trim(item.substr(0, eq));
        // Items without '=' or with a name longer than one character are dropped without a report.
        if (name.size() != 1)
            continue;
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
        std::string target = trim(item.substr(eq + 1));
        if (!(letter_ok(letter) || (any_letter && letter == '*')))
            continue;
        if (target.empty()) {
            if (pathless != nullptr)
                pathless->push_back(item);
            continue;
        }
        // A later item for the same letter replaces the earlier one; '*' items are all kept, in
        // their order.
        if (letter != '*') {
            auto same = [letter](const volume_entry_t &e) { return e.letter == letter; };
            out.erase(std::remove_if(out.begin(), out.end(), same), out.end());
        }
        out.push_back({letter, target});
    }
    return out;
}

static void sort_by_letter(std::vector<volume_entry_t> &entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const volume_entry_t &a, const volume_entry_t &b) { return a.letter < b.letter; });
}

std::vector<volume_entry_t> volume_map_parse(const std::string &text)
{
    std::vector<volume_entry_t> out = parse_items(text, false);
    sort_by_letter(out);
    return out;
}

// Why an extra volume gets no letter, "" when it may have one: a volume the user
// named must be there to be scanned, and a letter standing for nothing would take the
// place of the next one.
static std::string extra_target_problem(const std::string &target)
{
    // A regular file counts only when it is nonempty and any block device counts; folders and
    // other kinds of file do not.
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return "no such file or device";
    if (S_ISREG(st.st_mode))
        return st.st_size == 0 ? "the file is empty" : "";
    if (S_ISBLK(st.st_mode))
        return "";
    return "neither a disk-image file nor a block device";
}

// Says once per process on stderr why an extra volume gets no letter.
static void report_extra_volume(const std::string &item, const std::string &problem)
{
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(mutex);
    // The key joins the item and the problem, so the same item can be reported again for a
    // different problem.
    if (told.insert(item + '\n' + problem).second)
        fprintf(stderr, "RECOVERY_EXTRA_VOLUMES: \"%s\": %s; no drive letter given\n", item.c_str(), problem.c_str());
}

// Named letters from the extra text override base entries first. Each '*' item then takes the
// lowest letter still free, so "*=a.img;D=b.img" over a base holding C gives D=b.img and E=a.img.
std::vector<volume_entry_t> volume_map_merge(std::vector<volume_entry_t> base, const std::string &extra)
{
    std::vector<std::string> pathless;
    std::vector<volume_entry_t> items = parse_items(extra, true, &pathless);
    for (const std::string &item : pathless)
        report_extra_volume(item, "no path given");
    auto unusable = [](const volume_entry_t &e) {
        const std::string problem = extra_target_problem(e.target);
        if (!problem.empty())
            report_extra_volume(std::string(1, e.letter) + "=" + e.target, problem);
        return !problem.empty();
    };
    // Unusable targets are removed before any letter is handed out, so they leave no gap.
    items.erase(std::remove_if(items.begin(), items.end(), unusable), items.end());
    for (const auto &e : items) {
        if (e.letter == '*')
            continue;
        auto same = [&e](const volume_entry_t &b) { return b.letter == e.letter; };
        base.erase(std::remove_if(base.begin(), base.end(), same), base.end());
        base.push_back(e);
    }
    for (const auto &e : items) {
        if (e.letter != '*')
            continue;
        char free_letter = 0;
        for (char l = 'C'; l <= 'Z' && free_letter == 0; l++)
            if (std::none_of(base.begin(), base.end(), [l](const volume_entry_t &b) { return b.letter == l; }))
                free_letter = l;
        if (free_letter == 0)
            break; // every letter is taken
        base.push_back({free_letter, e.target});
    }
    sort_by_letter(base);
    return base;
}

// Returns the /dev nodes of usable volumes: hardware before virtual, and in natural name order
// within each group.
std::vector<std::string> volume_map_scan(const std::string &sys_root, const std::string &dev_root)
{
    std::string cls = sys_root + "/class/block";
    std::vector<std::pair<std::string, std::string>> entries; // name, resolved folder
    if (DIR *d = opendir(cls.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name[0] == '.')
                continue;
            std::string dir = resolve(cls + "/" + name);
            if (!dir.empty())
                entries.emplace_back(name, dir);
        }
        closedir(d);
    }
    std::vector<candidate_t> found;
    for (const auto &entry : entries) {
        const std::string &name = entry.first;
        const std::string &dir = entry.second;
        if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0)
            continue; // memory, not storage
        // sysfs gives the size in 512-byte sectors.
        uint64_t size = strtoull(sysfs_read_text(dir + "/size").c_str(), nullptr, 10) * 512;
        bool partition = sysfs_is_partition(dir);
        // An extended partition shows as a 1 KiB stub; an empty drive has size 0.
        if (size == 0 || (partition && size <= 1024))
            continue;
        std::string disk = sysfs_disk_dir(dir);
        std::string disk_name = disk.substr(disk.rfind('/') + 1);
        // A loop device counts only while it has a backing file attached.
        if (disk_name.rfind("loop", 0) == 0 && !exists(disk + "/loop/backing_file"))
            continue;
        // A whole disk that has partitions is skipped so that only its partitions get letters; a
        // disk without partitions is used whole.
        if (!partition) {
            bool has_parts = std::any_of(entries.begin(), entries.end(), [&](const auto &o) {
                return o.second != dir && sysfs_is_partition(o.second) && sysfs_disk_dir(o.second) == dir;
            });
            if (has_parts)
                continue;
        }
        std::string node = dev_root + "/" + dev_name(dir, name);
        // Only nodes this process can open read-only are kept, and the descriptor is closed at
        // once.
        int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        close(fd);
        // Devices under /devices/virtual/ sort after hardware ones.
        int group = dir.find("/devices/virtual/") != std::string::npos ? 1 : 0;
        found.push_back({group, name, node});
    }
    std::sort(found.begin(), found.end(), [](const candidate_t &a, const candidate_t &b) {
        if (a.group != b.group)
            return a.group < b.group;
        return natural_less(a.name, b.name);
    });
    std::vector<std::string> targets;
    for (const auto &c : found)
        targets.push_back(c.node);
    return targets;
}

// Each previous entry whose target is still present keeps its letter. The remaining targets, in
// order, take the lowest free letters from C, and targets beyond Z get none. Example: a previous
// map with D=/dev/sdb and targets /dev/sda, /dev/sdb gives C=/dev/sda and D=/dev/sdb.
std::vector<volume_entry_t> volume_map_assign(const std::vector<volume_entry_t> &previous,
                                              const std::vector<std::string> &targets)
{
    std::vector<volume_entry_t> out;
    bool used[26] = {};
    std::vector<bool> placed(targets.size(), false);
    for (const auto &p : previous) {
        auto it = std::find(targets.begin(), targets.end(), p.target);
        // Previous entries with a letter outside C to Z are dropped.
        if (it == targets.end() || !letter_ok(p.letter))
            continue;
        placed[static_cast<size_t>(it - targets.begin())] = true;
        used[p.letter - 'A'] = true;
        out.push_back(p);
    }
    char next = 'C';
    for (size_t i = 0; i < targets.size(); i++) {
        if (placed[i])
            continue;
        while (next <= 'Z' && used[next - 'A'])
            next++;
        if (next > 'Z')
            break; // 24 letters, as on Windows
        used[next - 'A'] = true;
        out.push_back({next, targets[i]});
    }
    std::sort(out.begin(), out.end(), [](const volume_entry_t &a, const volume_entry_t &b) { return a.letter < b.letter; });
    return out;
}

static std::vector<volume_entry_t> base_entries()
{
    // When RECOVERY_VOLUMES is set, it is parsed on each call, and the cache is neither read nor
    // filled.
    if (const char *env = getenv("RECOVERY_VOLUMES"))
        return volume_map_parse(env);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The first caller pays for the scan; later calls copy the cache.
    if (!g_scanned)
        refresh_locked();
    return g_default;
}

std::vector<volume_entry_t> volume_map_entries()
{
    std::vector<volume_entry_t> entries = base_entries();
    // The extra volumes are merged on each call, so their files are checked again every time.
    if (const char *extra = getenv("RECOVERY_EXTRA_VOLUMES"))
        return volume_map_merge(std::move(entries), extra);
    return entries;
}

std::string volume_map_target(char letter)
{
    // Letters match case-insensitively; an unknown letter yields an empty string.
    letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
    for (const auto &e : volume_map_entries())
        if (e.letter == letter)
            return e.target;
    return "";
}

void volume_map_refresh()
{
    if (getenv("RECOVERY_VOLUMES") != nullptr)
        return; // the variable is the whole map
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh_locked();
}

char volume_path_letter(const char *path)
{
    // Accepts exactly the form \\.\X: with nothing after it and returns the letter upper-cased;
    // anything else yields 0.
    if (path == nullptr || path[0] != '\\' || path[1] != '\\' || path[2] != '.' || path[3] != '\\' ||
        !isalpha(static_cast<unsigned char>(path[4])) || path[5] != ':' || path[6] != '\0')
        return 0;
    return static_cast<char>(toupper(static_cast<unsigned char>(path[4])));
}

// Regular files match by device and inode, and block devices by device number, so a different path
// to the same image or device still counts. Targets that stat cannot reach are skipped.
bool volume_map_is_target(const struct stat &st)
{
    for (const auto &e : volume_map_entries()) {
        struct stat t;
        if (stat(e.target.c_str(), &t) != 0)
            continue;
        if (S_ISREG(st.st_mode) && S_ISREG(t.st_mode) && st.st_dev == t.st_dev && st.st_ino == t.st_ino)
            return true;
        if (S_ISBLK(st.st_mode) && S_ISBLK(t.st_mode) && st.st_rdev == t.st_rdev)
            return true;
    }
    return false;
}
