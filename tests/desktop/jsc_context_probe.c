// Preloaded into the program by test_late_answer.py. WebKit keeps the program's script
// context and lets go of it after ten idle seconds; a reference of the program's own to it
// keeps a dropped context alive, answers into it, and ends it (and its virtual machine) in
// the program's own code when it goes. Nothing outside the process can see that. Each event
// is a line in $QUENLORY_JSC_PROBE_REPORT: "answer" for each answer to the page, "context
// kept by the program" / "context dropped by the program" for a reference that the
// program's own code takes or lets go of, "context ended by the program" when that was the last.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib-object.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/auxv.h>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

static void report(const char* event)
{
    const char* path = getenv("QUENLORY_JSC_PROBE_REPORT");
    if (!path)
        return;
    FILE* out = fopen(path, "a");
    if (out) {
        fprintf(out, "%s\n", event);
        fclose(out);
    }
}

// Whether the code at address belongs to the executable itself, not to a library.
static int in_executable(void* address)
{
    static void* executable_base;
    if (!executable_base) {
        Dl_info entry;
        if (!dladdr((void*)getauxval(AT_ENTRY), &entry))
            return 0;
        executable_base = entry.dli_fbase;
    }
    Dl_info caller;
    return dladdr(address, &caller) && caller.dli_fbase == executable_base;
}

static int is_context(gpointer object)
{
    // Not there in processes without JavaScriptCore (the WebDriver).
    static GType (*get_type)(void);
    static int looked_up;
    if (!looked_up) {
        get_type = (GType(*)(void))dlsym(RTLD_DEFAULT, "jsc_context_get_type");
        looked_up = 1;
    }
    return object && get_type && G_TYPE_CHECK_INSTANCE_TYPE(object, get_type());
}

gpointer(g_object_ref)(gpointer object)
{
    static gpointer (*real)(gpointer);
    if (!real)
        real = (gpointer(*)(gpointer))dlsym(RTLD_NEXT, "g_object_ref");
    if (is_context(object) && in_executable(__builtin_return_address(0)))
        report("context kept by the program");
    return real(object);
}

void g_object_unref(gpointer object)
{
    static void (*real)(gpointer);
    if (!real)
        real = (void (*)(gpointer))dlsym(RTLD_NEXT, "g_object_unref");
    if (is_context(object) && in_executable(__builtin_return_address(0)))
        report(g_atomic_int_get(&((GObject*)object)->ref_count) == 1 ? "context ended by the program" : "context dropped by the program");
    real(object);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value)
{
    static void (*real)(WebKitScriptMessageReply*, JSCValue*);
    if (!real)
        real = (void (*)(WebKitScriptMessageReply*, JSCValue*))dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value");
    report("answer");
    real(reply, value);
}
