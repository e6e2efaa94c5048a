/* The sanitizers' defaults, linked into every program of the sanitizer build; what
 * ASAN_OPTIONS / UBSAN_OPTIONS / LSAN_OPTIONS name in the environment goes over them. */

const char *__asan_default_options(void);
const char *__ubsan_default_options(void);
const char *__lsan_default_suppressions(void);

/* Whole allocation stacks: the libraries below the program have no frame pointers, and a
 * leak report (and the suppressions below) needs the frames that lead through them. */
const char *__asan_default_options(void)
{
    return "fast_unwind_on_malloc=0";
}

const char *__ubsan_default_options(void)
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" QUENLORY_UBSAN_SUPPRESSIONS;
}

/* What the leak check takes for leaks in the libraries below the program, each with why; a
 * line matches a frame anywhere in an allocation's stack. */
const char *__lsan_default_suppressions(void)
{
    return
        /* Fontconfig's patterns and caches, kept by Pango's font maps for the process's life
         * (the program never calls Fontconfig itself). */
        "leak:libfontconfig.so\n"
        /* The strings JavaScriptCore makes for each new global object, referenced from its own
         * heap (not malloc's), where the leak check does not look. */
        "leak:JSC::JSGlobalObject::init\n"
        /* WebKit's objects made with the web view when the window is created, which point at
         * each other from WebKit's own heap: a cycle the leak check sees without its root.
         * (The window is made once: at most that one call's own leak would go unseen.) */
        "leak:platform::linux_ui::GtkMainWindow::create\n"
        /* The texts GTK's file chooser entry builds for its completion and drops (the program
         * builds none with g_strconcat itself). */
        "leak:g_strconcat\n"
        /* What a library's constructor allocates while it loads: GLib's first block of quarks,
         * replaced (and on purpose never freed) once the quarks outgrow it. */
        "leak:elf/dl-init.c\n";
}
