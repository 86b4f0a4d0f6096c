pragma Singleton
import QtQuick

// The one table from the symbol names the views use to glyphs of the Material icon font,
// by code point (each glyph's ligature name beside it): a ligature would be looked up in
// the font's large substitution table for every icon laid out.
QtObject {
    readonly property string fontFamily: "Material Icons"

    readonly property var glyphs: ({
        "camera.viewfinder": "\ue3c2", // crop_free
        "cursorarrow": "\ue569", // near_me
        "cursorarrow.slash": "\uf1ef", // near_me_disabled
        "trash": "\ue872", // delete
        "gearshape.fill": "\ue8b8", // settings
        "chevron.left": "\ue5cb", // chevron_left
        "chevron.up": "\ue5ce", // expand_less
        "chevron.down": "\ue5cf", // expand_more
        "xmark": "\ue5cd", // close
        "xmark.circle.fill": "\ue5c9", // cancel
        "slider.horizontal.3": "\ue429", // tune
        "waveform": "\ue1b8", // graphic_eq
        "stop.circle.fill": "\uef71", // stop_circle
        "arrow.down.doc.fill": "\ue2c4", // file_download
        "globe": "\ue80b", // public
        "sparkles": "\ue65f", // auto_awesome
        "eye.slash": "\ue8f5", // visibility_off
        "mic.fill": "\ue029", // mic
        "exclamationmark.triangle.fill": "\ue002", // warning
        "doc.on.doc": "\ue14d", // content_copy
        "checkmark": "\ue5ca", // check
        "paperclip": "\ue226", // attach_file
        "photo": "\ue3f4", // image
        "folder": "\ue2c7", // folder
        "arrow.up.circle.fill": "\uf182", // arrow_circle_up
        "stop.fill": "\ue047", // stop
        "iphone": "\ue32c", // smartphone
        "link": "\ue157", // link
        "arrow.clockwise": "\ue5d5", // refresh
        "brain": "\uea4a", // psychology
        "keyboard": "\ue312", // keyboard
        "iphone.gen3": "\ue32c", // smartphone
        "iphone.gen3.radiowaves.left.and.right": "\ue0dd", // phonelink_ring
        "laptopcomputer": "\ue31e", // laptop
        "globe.americas.fill": "\ue80b", // public
        "bubble.left.and.bubble.right.fill": "\ue0bf", // forum
        "photo.fill": "\ue3f4", // image
        "photo.badge.plus": "\ue43e", // add_photo_alternate
        "waveform.badge.mic": "\ue8c8", // settings_voice
        "chevron.left.forwardslash.chevron.right": "\ue86f", // code
        "point.3.connected.trianglepath.dotted": "\ue97a", // account_tree
        "chevron.right": "\ue5cc", // chevron_right
        "arrow.right": "\ue5c8", // arrow_forward
        "lock.shield.fill": "\ue8e8", // verified_user
        "wand.and.stars": "\ue663", // auto_fix_high
        "bubble.left.and.text.bubble.right": "\ue0b7", // chat
        "magnifyingglass.circle": "\uf02f", // manage_search
        "bolt.fill": "\uea0b", // bolt
        "magnifyingglass": "\ue8b6", // search
        "curlybraces": "\uead3", // data_object
        "square.stack.3d.up.fill": "\ue53b", // layers
        "arrow.triangle.2.circlepath": "\ue627", // sync
        "command": "\ue312", // keyboard
        "doc.text": "\ue873", // description
        "arrow.counterclockwise": "\ue166", // undo
        "arrow.down.circle": "\ue8d7", // system_update_alt
        "power": "\ue8ac", // power_settings_new
        "server.rack": "\ue875"  // dns
    })

    // Glyphs drawn mirrored: the navigation arrow turned into a pointer arrow.
    readonly property var mirrored: ["cursorarrow", "cursorarrow.slash"]

    function isMirrored(symbolName) {
        return mirrored.indexOf(symbolName) >= 0
    }

    function glyph(symbolName) {
        const g = glyphs[symbolName]
        return g === undefined ? "\ue8fd" /* help_outline */ : g
    }
}
