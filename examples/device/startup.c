/* Start-up code for QEMU's mps2-an385 (Cortex-M3): the vector table, the
 * reset handler and a fault handler that prints the fault.
 *
 * newlib's semihosting (--specs=rdimon.specs) brings its own start-up
 * files, which define _init and _fini: nothing here defines them again.
 * The reset handler does what the firmware needs of rdimon's _start: the
 * data copied from flash (QEMU loads it there, where the linker script
 * puts it), the bss zeroed, semihosting's files opened, the constructors
 * run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern uint32_t __data_start[], __data_end[], __data_load[], __bss_start__[], __bss_end__[], __stack_top[];
extern void initialise_monitor_handles(void);
extern void __libc_init_array(void);
extern int main(void);

void reset_handler(void);
void fault_report(const uint32_t* frame);

void reset_handler(void)
{
    memcpy(__data_start, __data_load, (size_t)((char*)__data_end - (char*)__data_start));
    memset(__bss_start__, 0, (size_t)((char*)__bss_end__ - (char*)__bss_start__));
    initialise_monitor_handles();
    __libc_init_array();
    exit(main());
}

/* The registers the processor stacked on entry to the exception (r0-r3,
 * r12, lr, pc, xpsr), from the stack that was in use. */
__attribute__((naked)) static void fault_entry(void)
{
    __asm__ volatile(
        "tst lr, #4\n"
        "ite eq\n"
        "mrseq r0, msp\n"
        "mrsne r0, psp\n"
        "b fault_report\n");
}

/* Prints which exception it was, where, and the fault status registers,
 * then ends the run (under QEMU, with status 1) instead of hanging. */
void fault_report(const uint32_t* frame)
{
    static const char* const names[] = {"", "reset", "NMI", "HardFault", "MemManage", "BusFault", "UsageFault"};
    const uint32_t active = *(volatile const uint32_t*)0xE000ED04u & 0x1FFu; /* ICSR.VECTACTIVE */
    const char* name = active < sizeof names / sizeof names[0] ? names[active] : "unexpected interrupt";
    printf("fault: %s (exception %lu) at pc %08lx, lr %08lx; CFSR %08lx, HFSR %08lx, MMFAR %08lx, BFAR %08lx\n",
           name, (unsigned long)active, (unsigned long)frame[6], (unsigned long)frame[5],
           (unsigned long)*(volatile const uint32_t*)0xE000ED28u, (unsigned long)*(volatile const uint32_t*)0xE000ED2Cu,
           (unsigned long)*(volatile const uint32_t*)0xE000ED34u, (unsigned long)*(volatile const uint32_t*)0xE000ED38u);
    exit(EXIT_FAILURE);
}

/* The system exceptions: the initial stack, reset, and every other one to
 * the fault handler (the firmware enables no interrupt). */
typedef void (*vector)(void);
__attribute__((section(".vectors"), used)) static const vector vectors[16] = {
    (vector)(uintptr_t)__stack_top,
    reset_handler,
    fault_entry, /* NMI */
    fault_entry, /* HardFault */
    fault_entry, /* MemManage */
    fault_entry, /* BusFault */
    fault_entry, /* UsageFault */
    0,
    0,
    0,
    0,
    fault_entry, /* SVCall */
    fault_entry, /* DebugMonitor */
    0,
    fault_entry, /* PendSV */
    fault_entry, /* SysTick */
};
