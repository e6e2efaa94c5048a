#pragma once

// An XShm image of the screen's format that XShmGetImage fills, shared by the benchmarks that
// read the root window. The segment is marked for removal at once: it goes with the last detach.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

inline XImage* create_shm_image(Display* display, XShmSegmentInfo& segment, int width, int height)
{
    int screen = DefaultScreen(display);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
        ZPixmap, nullptr, &segment, unsigned(width), unsigned(height));
    if (!image)
        return nullptr;
    segment.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return image;
}
