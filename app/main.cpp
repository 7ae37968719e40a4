// Program entry. The wizard is not built yet: the runnable tree is laid out and the
// program says what it would start.
#include <cstdio>

int main()
{
    std::printf("marvik-recovery: the runnable tree is in place; the wizard window is not built yet.\n");
    return 0;
}
