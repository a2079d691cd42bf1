// What the Arduino library's example sketch takes from the Arduino core, on
// the host: the sketch itself runs here, and its lines are compared with what
// it prints on an emulated Uno.
#ifndef BMP565_ARDUINO_HOST_H
#define BMP565_ARDUINO_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define PROGMEM

inline void* memcpy_P(void* into, const void* from, std::size_t length)
{
    return std::memcpy(into, from, length);
}

struct HostSerial {
    void begin(unsigned long) {}
    void println(const char* line) { std::printf("%s\n", line); }
    void flush() { std::fflush(stdout); }
};
extern HostSerial Serial;

void setup();
void loop();

#endif
