// Marks the entry points of the product's libraries: the only symbols they export (the
// libraries are built with hidden visibility, so GetProcAddress finds nothing else).
#pragma once

#define QX7_PRODUCT_EXPORT __attribute__((visibility("default")))
