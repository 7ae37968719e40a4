/*
 * Maps a system path to the host's spelling by turning each backslash into a slash.
 */
#include "platform/path.h"

std::string host_path(const std::string &path)
{
    std::string out = path;
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return out;
}
