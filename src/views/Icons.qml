pragma Singleton
import QtQuick

// The one table from the symbol names the views use to glyphs of the Material icon font
// (drawn through its ligatures).
QtObject {
    readonly property string fontFamily: "Material Icons"

    readonly property var glyphs: ({
        "camera.viewfinder": "crop_free",
        "cursorarrow": "near_me",
        "cursorarrow.slash": "near_me_disabled",
        "trash": "delete",
        "gearshape.fill": "settings",
        "chevron.left": "chevron_left",
        "chevron.up": "expand_less",
        "chevron.down": "expand_more",
        "xmark": "close",
        "xmark.circle.fill": "cancel",
        "slider.horizontal.3": "tune",
        "waveform": "graphic_eq",
        "stop.circle.fill": "stop_circle",
        "arrow.down.doc.fill": "file_download",
        "globe": "public",
        "sparkles": "auto_awesome",
        "eye.slash": "visibility_off",
        "mic.fill": "mic",
        "exclamationmark.triangle.fill": "warning",
        "doc.on.doc": "content_copy",
        "checkmark": "check",
        "paperclip": "attach_file",
        "photo": "image",
        "folder": "folder",
        "arrow.up.circle.fill": "arrow_circle_up",
        "stop.fill": "stop",
        "iphone": "smartphone",
        "link": "link",
        "arrow.clockwise": "refresh",
        "brain": "psychology",
        "keyboard": "keyboard",
        "iphone.gen3": "smartphone",
        "iphone.gen3.radiowaves.left.and.right": "phonelink_ring",
        "laptopcomputer": "laptop",
        "globe.americas.fill": "public",
        "bubble.left.and.bubble.right.fill": "forum",
        "photo.fill": "image",
        "photo.badge.plus": "add_photo_alternate",
        "waveform.badge.mic": "settings_voice",
        "chevron.left.forwardslash.chevron.right": "code",
        "point.3.connected.trianglepath.dotted": "account_tree",
        "chevron.right": "chevron_right",
        "arrow.right": "arrow_forward",
        "lock.shield.fill": "verified_user",
        "wand.and.stars": "auto_fix_high",
        "bubble.left.and.text.bubble.right": "chat",
        "magnifyingglass.circle": "manage_search",
        "bolt.fill": "bolt",
        "magnifyingglass": "search",
        "curlybraces": "data_object",
        "square.stack.3d.up.fill": "layers",
        "arrow.triangle.2.circlepath": "sync",
        "command": "keyboard",
        "doc.text": "description",
        "arrow.counterclockwise": "undo",
        "arrow.down.circle": "system_update_alt",
        "power": "power_settings_new",
        "server.rack": "dns"
    })

    // Glyphs drawn mirrored: the navigation arrow turned into a pointer arrow.
    readonly property var mirrored: ["cursorarrow", "cursorarrow.slash"]

    function isMirrored(symbolName) {
        return mirrored.indexOf(symbolName) >= 0
    }

    function glyph(symbolName) {
        const g = glyphs[symbolName]
        return g === undefined ? "help_outline" : g
    }
}
