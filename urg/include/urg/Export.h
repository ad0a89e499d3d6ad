// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the shared library exports: the classes and functions marked URG_API.
// Everything else in it is hidden, so that nothing internal becomes part of
// its interface.

#define URG_API __attribute__((visibility("default")))
