// Whole-file reading for certificates, keys and trust lists.
#pragma once

#include <cstddef>
#include <cstdio>

// A malloc'd buffer with exactly the file's bytes (release with free), or null;
// *size is SIZE_MAX after a failure that got past the argument check.
unsigned char *utl_load_file(const char *path, size_t *size);
long utl_file_size(FILE *f);  // -1 on failure
// Why the last utl_load_file failed, in a few words ("no such file", "not a
// regular file", ...); never the file's content.
const char *utl_last_file_failure();
