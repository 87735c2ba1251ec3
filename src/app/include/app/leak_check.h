// The leak check of a sanitized build, made while the GL driver is still loaded.
#pragma once

// In a build with AddressSanitizer, runs the leak check from an exit handler
// registered now (once the window is open): it runs before the GL driver is
// unloaded at exit, so what Mesa keeps until then is still named by its library
// and the third-party suppressions match it. Does nothing in other builds.
// May be called again (after glutInit, then once the window is open): the
// check runs once, from the handler registered last.
void check_leaks_before_driver_unloads();
