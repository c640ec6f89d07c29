/* Stands in for a new release of the program in the self-update tests: it
   records that it was started, then exits. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    const char *marker = getenv("KAVLO_TEST_MARKER");
    if (!marker)
        return 1;
    FILE *f = fopen(marker, "a");
    if (!f)
        return 1;
    fputs("new program started\n", f);
    fclose(f);
    return 0;
}
