/* Entry of the benchmark loop program; the benchmark calls bench_loop itself. */
#include <stdint.h>

uint32_t bench_loop(uint32_t n);

int main(void) { return (int)bench_loop(1); }
