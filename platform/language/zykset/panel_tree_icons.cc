// The administration program's 41 tree icons, in the order of its image
// lists: connections (plain, with a channel group, with a group and a phone
// entry), queue managers, channel groups, a spare group, the queue, channels,
// the command pages' success and failure marks, listeners, phone entries and
// two spare icons.
//
// Each group of four has one shape for its kind of component and shows the
// status by colour: stopped grey, running green, in transition amber, error
// red. The shapes are bold and few so that they still read at 16 pixels.
#include "yk/ykresources.h"

// Status colours, in the order of a group of four.
#define YK_STOPPED "#8a8a8a"
#define YK_RUNNING "#2e9e3e"
#define YK_TRANSITION "#e0a020"
#define YK_ERROR "#cc2b2b"

#define YK_SVG_OPEN "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">"
#define YK_SVG_CLOSE "</svg>"

// A connection: two end points joined by a link, in the status colour.
#define YK_CONNECTION_LINK(colour)                                                              \
  "<rect x=\"2\" y=\"3\" width=\"11\" height=\"9\" rx=\"2\" fill=\"" colour "\" stroke=\"#303030\"/>" \
  "<rect x=\"19\" y=\"3\" width=\"11\" height=\"9\" rx=\"2\" fill=\"" colour "\" stroke=\"#303030\"/>" \
  "<rect x=\"12\" y=\"6\" width=\"8\" height=\"3\" fill=\"#303030\"/>"

#define YK_CONNECTION(colour) YK_SVG_OPEN YK_CONNECTION_LINK(colour) \
  "<rect x=\"6\" y=\"16\" width=\"20\" height=\"12\" rx=\"2\" fill=\"" colour "\" stroke=\"#303030\"/>" YK_SVG_CLOSE

// A connection with a channel group: the link over three channel arrows.
#define YK_GROUP_ARROWS(colour, x)                                                                         \
  "<path d=\"M" #x " 16 h10 v-2 l5 4 l-5 4 v-2 h-10 z\" fill=\"" colour "\" stroke=\"#303030\"/>"           \
  "<path d=\"M" #x " 24 h10 v-2 l5 4 l-5 4 v-2 h-10 z\" fill=\"" colour "\" stroke=\"#303030\"/>"
#define YK_CONNECTION_GROUP(colour) YK_SVG_OPEN YK_CONNECTION_LINK(colour) YK_GROUP_ARROWS(colour, 8) YK_SVG_CLOSE

// A connection with a channel group and a phone entry: the link, the arrows
// and a handset at the left.
#define YK_HANDSET(colour, dx)                                                                        \
  "<path transform=\"translate(" #dx " 0)\" d=\"M2 16 q0 -2 3 -2 h3 q2 0 2 2 v1 h-3 v7 h3 v1 q0 2 -2 2 h-3 q-3 0 -3 -2 z\" " \
  "fill=\"" colour "\" stroke=\"#303030\"/>"
#define YK_CONNECTION_PHONE(colour) \
  YK_SVG_OPEN YK_CONNECTION_LINK(colour) YK_HANDSET(colour, 0) YK_GROUP_ARROWS(colour, 13) YK_SVG_CLOSE

// A queue manager: a server cabinet.
#define YK_QUEUE_MANAGER(colour)                                                                  \
  YK_SVG_OPEN "<rect x=\"7\" y=\"2\" width=\"18\" height=\"28\" rx=\"2\" fill=\"" colour "\" stroke=\"#303030\"/>" \
  "<rect x=\"10\" y=\"6\" width=\"12\" height=\"3\" fill=\"#ffffff\"/>"                            \
  "<rect x=\"10\" y=\"12\" width=\"12\" height=\"3\" fill=\"#ffffff\"/>"                           \
  "<circle cx=\"16\" cy=\"24\" r=\"2.5\" fill=\"#ffffff\"/>" YK_SVG_CLOSE

// A channel group: three arrows in a frame.
#define YK_CHANNEL_GROUP(colour)                                                                    \
  YK_SVG_OPEN "<rect x=\"1.5\" y=\"1.5\" width=\"29\" height=\"29\" rx=\"3\" fill=\"#f4f4f4\" stroke=\"#303030\"/>" \
  "<path d=\"M4 5 h16 v-3 l7 5 l-7 5 v-3 h-16 z\" fill=\"" colour "\" stroke=\"#303030\"/>"           \
  "<path d=\"M4 14 h16 v-3 l7 5 l-7 5 v-3 h-16 z\" fill=\"" colour "\" stroke=\"#303030\"/>"          \
  "<path d=\"M4 23 h16 v-3 l7 5 l-7 5 v-3 h-16 z\" fill=\"" colour "\" stroke=\"#303030\"/>" YK_SVG_CLOSE

// The spare group that no tree shows: a diamond.
#define YK_SPARE(colour) \
  YK_SVG_OPEN "<path d=\"M16 2 L30 16 L16 30 L2 16 Z\" fill=\"" colour "\" stroke=\"#303030\"/>" YK_SVG_CLOSE

// A channel: one broad arrow.
#define YK_CHANNEL(colour) \
  YK_SVG_OPEN "<path d=\"M2 11 h17 v-7 l11 12 l-11 12 v-7 h-17 z\" fill=\"" colour "\" stroke=\"#303030\"/>" YK_SVG_CLOSE

// A listener: a mast sending waves.
#define YK_LISTENER(colour)                                                                         \
  YK_SVG_OPEN "<path d=\"M16 12 L22 30 H10 Z\" fill=\"" colour "\" stroke=\"#303030\"/>"             \
  "<circle cx=\"16\" cy=\"10\" r=\"3.5\" fill=\"" colour "\" stroke=\"#303030\"/>"                   \
  "<path d=\"M9 4 q-4 6 0 12 M23 4 q4 6 0 12\" fill=\"none\" stroke=\"" colour "\" stroke-width=\"2.5\"/>" YK_SVG_CLOSE

// A phone entry: a large handset.
#define YK_PHONE_ENTRY(colour)                                                                      \
  YK_SVG_OPEN "<path d=\"M4 8 q0 -5 6 -5 h4 q3 0 3 3 v3 h-6 v14 h6 v3 q0 3 -3 3 h-4 q-6 0 -6 -5 z\" " \
  "fill=\"" colour "\" stroke=\"#303030\"/>"                                                         \
  "<path d=\"M21 10 q4 6 0 12 M25 7 q6 9 0 18\" fill=\"none\" stroke=\"" colour "\" stroke-width=\"2.5\"/>" YK_SVG_CLOSE

// Registers the four status icons of one group.
#define YK_STATUS_GROUP(shape, stopped, running, transition, error) \
  YK_RESOURCE_ICON(stopped, shape(YK_STOPPED));                     \
  YK_RESOURCE_ICON(running, shape(YK_RUNNING));                     \
  YK_RESOURCE_ICON(transition, shape(YK_TRANSITION));               \
  YK_RESOURCE_ICON(error, shape(YK_ERROR))

YK_STATUS_GROUP(YK_CONNECTION, 150, 140, 149, 176);
YK_STATUS_GROUP(YK_CONNECTION_GROUP, 153, 151, 152, 175);
YK_STATUS_GROUP(YK_CONNECTION_PHONE, 139, 137, 138, 177);
YK_STATUS_GROUP(YK_QUEUE_MANAGER, 154, 155, 156, 159);
YK_STATUS_GROUP(YK_CHANNEL_GROUP, 161, 163, 165, 167);
YK_STATUS_GROUP(YK_SPARE, 169, 171, 173, 174);

// The queue: a stack of messages.
YK_RESOURCE_ICON(182, YK_SVG_OPEN
                 "<rect x=\"3\" y=\"4\" width=\"26\" height=\"6\" rx=\"1.5\" fill=\"#1f5f9f\" stroke=\"#0f3050\"/>"
                 "<rect x=\"3\" y=\"13\" width=\"26\" height=\"6\" rx=\"1.5\" fill=\"#4f8fcf\" stroke=\"#0f3050\"/>"
                 "<rect x=\"3\" y=\"22\" width=\"17\" height=\"6\" rx=\"1.5\" fill=\"#9cc4ec\" stroke=\"#0f3050\"/>"
                 YK_SVG_CLOSE);

YK_STATUS_GROUP(YK_CHANNEL, 187, 184, 190, 192);

// The command pages' success and failure marks.
YK_RESOURCE_ICON(196, YK_SVG_OPEN "<circle cx=\"16\" cy=\"16\" r=\"14\" fill=\"" YK_RUNNING "\"/>"
                      "<path d=\"M8 16 l6 6 l10 -12\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4\"/>" YK_SVG_CLOSE);
YK_RESOURCE_ICON(198, YK_SVG_OPEN "<circle cx=\"16\" cy=\"16\" r=\"14\" fill=\"" YK_ERROR "\"/>"
                      "<path d=\"M10 10 L22 22 M22 10 L10 22\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"4\"/>" YK_SVG_CLOSE);

YK_STATUS_GROUP(YK_LISTENER, 465, 466, 217, 467);
YK_STATUS_GROUP(YK_PHONE_ENTRY, 247, 249, 251, 253);

// The two spare icons that no tree shows: a page and a folded page.
YK_RESOURCE_ICON(569, YK_SVG_OPEN "<path d=\"M6 2 H20 L26 8 V30 H6 Z\" fill=\"#ffffff\" stroke=\"#303030\"/>"
                      "<path d=\"M10 13 H22 M10 18 H22 M10 23 H18\" stroke=\"#606060\" stroke-width=\"2\"/>" YK_SVG_CLOSE);
YK_RESOURCE_ICON(568, YK_SVG_OPEN "<path d=\"M6 2 H20 L26 8 V30 H6 Z\" fill=\"#fff5c0\" stroke=\"#303030\"/>"
                      "<path d=\"M20 2 V8 H26\" fill=\"none\" stroke=\"#303030\"/>" YK_SVG_CLOSE);
