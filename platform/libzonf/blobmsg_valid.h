// Checks of blobmsg data that comes from outside, at every depth: libubox
// checks one level at a time, and its readers trust whatever lies below.
// Well formed means: every attribute is a blobmsg one (extended), with a
// name that ends with its only NUL, a string payload that ends with a NUL,
// an integer or double payload of exactly its size, a known type, a length
// that stays inside its container, and members that fill their table or
// array exactly. Members of tables, and fields of a message, are named.
#pragma once

#include <cstddef>

struct blob_attr;

// The field list of a message (a root attribute's payload, len bytes at
// data) and everything nested in it. An empty list is well formed.
bool blobmsg_message_valid(const void *data, size_t len);

// One field, named or not (a member of an array has no name), and
// everything nested in it. Its own length is taken as the bound, so the
// memory behind field must be at least that long: take it from a list
// that was walked with its bound, as blobmsg_parse does.
bool blobmsg_field_valid(const struct blob_attr *field);
