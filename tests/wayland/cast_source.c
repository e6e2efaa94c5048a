/* A PipeWire video source standing in for one monitor of a desktop's screen cast: a
 * Video/Source node that sends frames of one colour, with a stride longer than a row and the
 * padding filled with white, so a reader that ignores the stride sees it.
 * Its frame rate is offered as GNOME's mutter offers it (variable, at most a maxFramerate of
 * up to 60 a second), and it sends at the maxFramerate agreed on.
 *   [QUENLORY_CAST_FORMAT=BGRx|RGBx|xRGB|xBGR] cast_source NODE_NAME WIDTH HEIGHT RRGGBB|pattern
 * ("pattern": a picture that changes from pixel to pixel, for the benchmarks). The format is
 * the byte order of the pixels, first byte first, BGRx unless the variable names another;
 * the padding byte of each pixel is 0x5a.
 * Prints "node ID" once PipeWire has given the node its id; runs until killed or until the
 * process that started it ends. */
#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#define PADDING 64

struct source {
    struct pw_main_loop *loop;
    struct pw_stream *stream;
    struct spa_hook listener;
    struct spa_source *timer;
    uint32_t width, height, stride, colour;
    uint32_t format;
    int red, green, blue; /* the byte of each colour in a pixel */
    struct spa_fraction max_rate; /* agreed on with the reader */
    int pattern;
    int announced;
};

static void on_process(void *data)
{
    struct source *s = data;
    struct pw_buffer *b = pw_stream_dequeue_buffer(s->stream);
    if (!b)
        return;
    struct spa_data *d = &b->buffer->datas[0];
    if (d->data && d->maxsize >= s->stride * s->height) {
        uint8_t *p = d->data;
        for (uint32_t y = 0; y < s->height; y++) {
            uint8_t *row = p + (size_t)y * s->stride;
            for (uint32_t x = 0; x < s->width; x++) {
                uint32_t c = s->colour;
                if (s->pattern)
                    c = ((x * 255 / s->width) << 16) | ((y * 255 / s->height) << 8) | ((x * 7 + y * 13) & 0xff);
                uint8_t *pixel = row + x * 4;
                memset(pixel, 0x5a, 4);
                pixel[s->red] = (c >> 16) & 0xff;
                pixel[s->green] = (c >> 8) & 0xff;
                pixel[s->blue] = c & 0xff;
            }
            memset(row + s->width * 4, 0xff, s->stride - s->width * 4);
        }
        d->chunk->offset = 0;
        d->chunk->stride = (int32_t)s->stride;
        d->chunk->size = s->stride * s->height;
    }
    pw_stream_queue_buffer(s->stream, b);
}

static void on_state_changed(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error)
{
    struct source *s = data;
    (void)old;
    (void)error;
    if (!s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        printf("node %u\n", pw_stream_get_node_id(s->stream));
        fflush(stdout);
        s->announced = 1;
    }
    /* Frames at the agreed maxFramerate. */
    uint64_t period = s->max_rate.num ? 1000000000ull * s->max_rate.denom / s->max_rate.num : 100000000ull;
    struct timespec interval = { (time_t)(period / 1000000000ull), (long)(period % 1000000000ull) }, start = { 0, 1 };
    pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer,
                         state == PW_STREAM_STATE_STREAMING ? &start : NULL, &interval, false);
}

static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param)
{
    struct source *s = data;
    if (!param || id != SPA_PARAM_Format)
        return;
    struct spa_video_info_raw info = { 0 };
    if (spa_format_video_raw_parse(param, &info) >= 0)
        s->max_rate = info.max_framerate;
    uint8_t buffer[256];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const struct spa_pod *params[1];
    params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int((int32_t)(s->stride * s->height)),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int((int32_t)s->stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
    pw_stream_update_params(s->stream, params, 1);
}

static void on_timer(void *data, uint64_t expirations)
{
    struct source *s = data;
    (void)expirations;
    pw_stream_trigger_process(s->stream);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

/* The byte orders the capture reads, named as PipeWire names them. */
static const struct {
    const char *name;
    uint32_t format;
    int red, green, blue;
} FORMATS[] = {
    { "BGRx", SPA_VIDEO_FORMAT_BGRx, 2, 1, 0 },
    { "RGBx", SPA_VIDEO_FORMAT_RGBx, 0, 1, 2 },
    { "xRGB", SPA_VIDEO_FORMAT_xRGB, 1, 2, 3 },
    { "xBGR", SPA_VIDEO_FORMAT_xBGR, 3, 2, 1 },
};

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: cast_source NODE_NAME WIDTH HEIGHT RRGGBB|pattern\n");
        return 2;
    }
    /* Ends with the backend that started it, however that ends: nothing else stops it. */
    pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        return 1;
    struct source s = { 0 };
    s.width = (uint32_t)atoi(argv[2]);
    s.height = (uint32_t)atoi(argv[3]);
    s.stride = s.width * 4 + PADDING;
    s.pattern = strcmp(argv[4], "pattern") == 0;
    s.colour = s.pattern ? 0 : (uint32_t)strtoul(argv[4], NULL, 16);
    const char *format = getenv("QUENLORY_CAST_FORMAT");
    size_t chosen = 0;
    if (format && *format) {
        while (chosen < sizeof FORMATS / sizeof FORMATS[0] && strcmp(FORMATS[chosen].name, format) != 0)
            chosen++;
        if (chosen == sizeof FORMATS / sizeof FORMATS[0]) {
            fprintf(stderr, "cast_source: unknown format %s\n", format);
            return 2;
        }
    }
    s.format = FORMATS[chosen].format;
    s.red = FORMATS[chosen].red;
    s.green = FORMATS[chosen].green;
    s.blue = FORMATS[chosen].blue;
    pw_init(&argc, &argv);
    s.loop = pw_main_loop_new(NULL);
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), on_timer, &s);
    s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), argv[1],
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, argv[1], NULL), &events, &s);

    uint8_t buffer[512];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    struct spa_rectangle size = SPA_RECTANGLE(s.width, s.height);
    /* As mutter offers it: a variable rate, at most maxFramerate. */
    struct spa_fraction rate = SPA_FRACTION(0, 1);
    struct spa_fraction max_rate = SPA_FRACTION(60, 1), least_max_rate = SPA_FRACTION(1, 1);
    const struct spa_pod *params[1];
    params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(s.format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&max_rate, &least_max_rate, &max_rate));
    pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS, params, 1);
    pw_main_loop_run(s.loop);
    pw_stream_destroy(s.stream);
    pw_main_loop_destroy(s.loop);
    pw_deinit();
    return 0;
}
