#include <stdio.h>

int main(void)
{
    printf("Hello from inside a Mekzo archive!\n");
    return 0;
}
