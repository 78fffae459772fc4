#pragma once

namespace Quorvane::Nimbrel::Plugin
{

// Has the memory that the plug-in's threads freed given back to the system when the plug-in's
// framework shuts down, once its last instance is gone (a host may unload it next). The C library
// keeps what a thread frees in that thread's arena, and each instance's compiler and canvas
// threads allocate in arenas of their own: a host that loaded and unloaded the plug-in with its
// editor saw its resident size grow by some 15 MB a cycle although nothing leaked. Any thread;
// arranges the release once for each time the framework starts.
void releaseFreedMemoryAtFrameworkShutdown();

} // namespace Quorvane::Nimbrel::Plugin
