// Where an encoder's bytes go: a file (files/output.h), a buffer, a pipe.
#pragma once

#include <cstddef>

// Receives the encoded bytes in order; false stops the encoder.
using ByteSink = bool (*)(void* context, const void* data, size_t size);
