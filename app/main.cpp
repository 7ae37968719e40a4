// Program entry: the wizard, when there is a screen to show it on.
#include "app/startup.h"

#include <cstdio>

int main()
{
    if (!HasDisplay()) {
        std::fputs(kNoDisplayMessage, stderr);
        return 1;
    }
    return wWinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
