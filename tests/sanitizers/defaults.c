/* The sanitizers' defaults, linked into every program of the sanitizer build; what
 * UBSAN_OPTIONS / LSAN_OPTIONS name in the environment goes over them. */

const char *__ubsan_default_options(void);
const char *__lsan_default_suppressions(void);

const char *__ubsan_default_options(void)
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" QUENLORY_UBSAN_SUPPRESSIONS;
}

/* What the leak check takes for leaks in the libraries below the program. Reports are short
 * (those libraries have no frame pointers), so a line names the library that allocated:
 * what the program itself allocates, also through GLib, still shows. */
const char *__lsan_default_suppressions(void)
{
    return
        /* Fontconfig's patterns and caches, kept by Pango's font maps for the process's life. */
        "leak:libfontconfig.so\n"
        /* JavaScriptCore's strings and tables referenced from its own heap (not malloc's),
         * where the leak check does not look. */
        "leak:libjavascriptcoregtk-4.1.so\n";
}
