// The subset of the Windows API this program uses, under its Windows names and values,
// implemented for POSIX by this folder. Built for Windows, the real headers take its place.
// What each file prefix of this folder means: README.md beside it.
#pragma once

#include "platform/w_base.h"
#include "platform/w_registry.h"
#include "platform/w_shell.h"
#include "platform/w_text.h"
#include "platform/w_mutex.h"
#include "platform/w_process.h"
#include "platform/w_version.h"
#include "platform/w_window.h"
#include "platform/w_resource.h"
