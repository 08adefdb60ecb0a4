// Symbol visibility of the plug-in boundary.
//
// Everything in the framework, the noise and the plasma is compiled with
// hidden visibility. The types and operations that a host reaches by name
// carry PLASMA_API (default visibility); the linker version script of
// plasma.so then decides which of them the library really exports.
//
// Threads, Errors: none (a macro).
#pragma once

#define PLASMA_API __attribute__((visibility("default")))
