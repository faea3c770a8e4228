#pragma once

// Marks the library's public API. The library is built with hidden visibility, so only what
// carries PELLUCOR_API is exported from the shared library.
#define PELLUCOR_API __attribute__((visibility("default")))
