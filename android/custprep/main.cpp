// custprep: boot-time carrier/country customisation, started once by init.
#include "cust_run.h"

int main(void) {
  return custprep_main();
}
