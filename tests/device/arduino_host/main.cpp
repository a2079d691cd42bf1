// The Arduino library's example sketch on the host: setup() once, as the
// board runs it after a reset; its loop() does nothing.
#include "Arduino.h"

HostSerial Serial;

int main()
{
    setup();
    return 0;
}
