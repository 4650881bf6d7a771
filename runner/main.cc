#include <malloc.h>

#include "runner/my_application.h"

int main(int argc, char** argv) {
  // Level II chunks, decoded sweeps and tiles are large buffers that come and go all day. glibc
  // raises its mapping threshold whenever such a buffer is freed, after which they are cut from
  // the heap and the holes they leave keep it from shrinking: over hours the process held some
  // 50 MB more than it used, and kept creeping. A fixed threshold keeps them mapped and returned
  // whole (bench/soak: flat after the caches fill).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
