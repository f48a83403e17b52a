/* The floor of the warm run: opens, reads whole and closes the files named in LIST, one
   per line, in that order, through one buffer reused for every file, and does nothing
   else with the bytes. The benchmark lists the files exactly as often as a run reads
   them.

   Usage: floor LIST */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[1 << 20];
  if (argc != 2) {
    fprintf(stderr, "usage: floor LIST\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (list == NULL) {
    perror(argv[1]);
    return 1;
  }
  char path[4096];
  unsigned long long total = 0;
  while (fgets(path, sizeof path, list) != NULL) {
    path[strcspn(path, "\n")] = '\0';
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
      perror(path);
      return 1;
    }
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) total += (unsigned long long)n;
    if (n < 0) {
      perror(path);
      return 1;
    }
    close(fd);
  }
  fclose(list);
  printf("%llu\n", total);
  return 0;
}
