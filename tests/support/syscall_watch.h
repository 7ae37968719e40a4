#pragma once
// For a program that watches the calls it makes through syscall(), those glibc has no
// function for (Linux's asynchronous I/O): it defines syscall itself, takes the
// arguments with syscall_args and passes the call on with real_syscall.
#include <cstdarg>
#include <dlfcn.h>

namespace testsupport {

struct syscall_args_t {
    long a[6];
};

// A call's arguments (all six a system call may have; those it has not are garbage).
inline syscall_args_t syscall_args(va_list list)
{
    syscall_args_t args;
    for (long &x : args.a)
        x = va_arg(list, long);
    return args;
}

// Makes the call through glibc's syscall.
inline long real_syscall(long number, const syscall_args_t &args)
{
    using fn = long (*)(long, ...);
    static const fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "syscall"));
    const long *a = args.a;
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // namespace testsupport
