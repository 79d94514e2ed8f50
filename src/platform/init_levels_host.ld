/* Host link: the module init levels.
 *
 * A pair sits in the input section "<level>_call_init.NN", NN its two-digit
 * order key. Each level's sections are gathered, sorted by name (= by key;
 * equal keys keep link order), into one output section "<level>_call_init"
 * bounded by __start_<level>_call_init and __stop_<level>_call_init (ld only
 * makes those itself for input sections of that name). Added to the default
 * script. */
SECTIONS
{
  core_call_init : {
    PROVIDE(__start_core_call_init = .);
    KEEP(*(SORT_BY_NAME(core_call_init.*)))
    PROVIDE(__stop_core_call_init = .);
  }
  postcore_call_init : {
    PROVIDE(__start_postcore_call_init = .);
    KEEP(*(SORT_BY_NAME(postcore_call_init.*)))
    PROVIDE(__stop_postcore_call_init = .);
  }
  device_call_init : {
    PROVIDE(__start_device_call_init = .);
    KEEP(*(SORT_BY_NAME(device_call_init.*)))
    PROVIDE(__stop_device_call_init = .);
  }
  service_call_init : {
    PROVIDE(__start_service_call_init = .);
    KEEP(*(SORT_BY_NAME(service_call_init.*)))
    PROVIDE(__stop_service_call_init = .);
  }
}
INSERT AFTER .rodata;
