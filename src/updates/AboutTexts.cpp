/*
 * Returns the fixed wording of the About window and its licence alerts. Each function stands
 * alone: it takes no arguments, keeps no state and hands back a QString by value, so calls may
 * come in any order. QStringLiteral lays the characters out as UTF-16 at build time, so a call
 * copies no text. Nothing goes through tr(), so the wording is the same in every locale. Some
 * facts stand in more than one text as typed words, so a changed fact has to be changed in each
 * place.
 */
#include "updates/AboutTexts.h"

namespace orvanta::updates {

// The compiler joins the two literals with nothing between them: the space after "local" keeps
// "local assistant" from becoming "localassistant". The result holds no line break, so wrapping is
// left to whatever shows it.
QString aboutDescription() {
    return QStringLiteral("Make the notch at the top of your screen useful. Orvanta puts a drop-down terminal, a local "
                          "assistant and more right there.");
}

// "License Terms" points at the text of licenseAgreement(), which opens with the same words in
// capitals; rename the two together.
QString proprietaryNotice() {
    return QStringLiteral("Orvanta is proprietary software. Its use is subject to the License Terms.");
}

QString copyrightLine() {
    return QStringLiteral("Copyright © 2025 Pellwick. All rights reserved.");
}

// Names a licence for each component and gives the wording of the permissive ones once: one MIT
// text serves several entries, and one BSD text serves both forms, with the third condition marked
// as BSD-3-clause. The LGPL, GPL and Apache texts are only pointed to, by their folder on Debian
// systems. The item numbers are typed characters, so adding a component in the middle means
// renumbering by hand.
QString thirdPartyNotice() {
    // In a raw string the line breaks, indents and quotation marks reach the reader as typed. The
    // literal ends at the first closing parenthesis directly followed by a double quote: (the
    // "Software") does not end it, since there the quote comes first, but the reverse order inside
    // the text would cut it short and break the build. Addresses in angle brackets make this plain
    // text; shown as rich text, they would be taken for tags.
    return QStringLiteral(R"(  ORVANTA THIRD-PARTY NOTICES

  Orvanta uses the following outside components and their dependencies under their
  respective licences.

  1. Qt 6 (Qt Base: Core, Gui, Widgets, Network, D-Bus)
     https://www.qt.io
     Copyright: 2016-2022 The Qt Company Ltd.
     License: LGPL-3 or GPL-2 (used under the LGPL-3)

  2. libvterm
     http://www.leonerd.org.uk/code/libvterm/
     Copyright: 2008-2019 Paul Evans <leonerd@leonerd.org.uk>
     Copyright: Markus Kuhn -- 2007-05-26 (src/unicode.c, permissive)
     License: MIT

  3. cmark-gfm
     https://github.com/github/cmark-gfm
     Copyright: 2014, John MacFarlane
     License: BSD-2-clause

  4. llama.cpp and ggml
     https://github.com/ggml-org/llama.cpp
     Copyright (c) 2023-2024 The ggml authors
     License: MIT

  5. nlohmann-json (JSON for Modern C++)
     https://github.com/nlohmann/json
     Copyright: 2013-2022 Niels Lohmann
     License: Expat (MIT)

  6. libarchive
     https://www.libarchive.org/
     Copyright: (c) 2003-2018 Tim Kientzle
     License: BSD-2-clause

  7. libsodium
     https://github.com/jedisct1/libsodium
     Copyright: 2013-2017 Frank Denis <j at pureftpd dot org>
     License: ISC

  8. libmpdclient
     https://www.musicpd.org/
     Copyright: 2003-2021, The Music Player Daemon Project
     License: BSD-3-clause

  9. XCB (libxcb, xcb-util-keysyms)
     https://xcb.freedesktop.org
     Copyright (C) 2001-2006 Bart Massey, Jamey Sharp, and Josh Triplett.
     Copyright: 2008 Josh Triplett, Ulrich Eckhardt, Ian Osgood, Jamey Sharp
     License: MIT/X11

  10. xkbcommon (libxkbcommon, libxkbcommon-x11)
     https://xkbcommon.org
     Copyright 1985, 1987, 1988, 1990, 1998  The Open Group
     Copyright 2008, 2009  Dan Nicholson
     License: MIT

  11. GLib and GIO
     https://gitlab.gnome.org/GNOME/glib
     Copyright: 2000-2004 Ximian Inc, 2005-2022 Canonical Ltd and the other GLib authors
     License: LGPL-2+ and LGPL-2.1+

  12. Material Icons (Material Design Icons DX font)
     https://github.com/jossef/material-design-icons-iconfont
     Copyright: 2014-2020 Material Design Authors
     Copyright: 2019-2022 Jossef Harush
     License: Apache-2.0

  13. GNU C Library and the GCC runtime libraries (libc, libm, libstdc++, libgcc_s)
     https://www.gnu.org/software/libc/  https://gcc.gnu.org
     Copyright: Free Software Foundation, Inc.
     License: LGPL-2.1+ (GNU C Library); GPL-3+ with the GCC Runtime Library Exception

  The LGPL, GPL and Apache licences are found on Debian systems in
  /usr/share/common-licenses/. The permissive licences read:

  MIT / Expat / MIT/X11
     Permission is hereby granted, free of charge, to any person obtaining a copy of
     this software and associated documentation files (the "Software"), to deal in the
     Software without restriction, including without limitation the rights to use,
     copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the
     Software, and to permit persons to whom the Software is furnished to do so,
     subject to the following conditions:

     The above copyright notice and this permission notice shall be included in all
     copies or substantial portions of the Software.

     THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
     IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS
     FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR
     COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN
     AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION
     WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

  BSD-2-clause (BSD-3-clause adds the third condition)
     Redistribution and use in source and binary forms, with or without modification,
     are permitted provided that the following conditions are met:

     1. Redistributions of source code must retain the above copyright notice, this
        list of conditions and the following disclaimer.
     2. Redistributions in binary form must reproduce the above copyright notice, this
        list of conditions and the following disclaimer in the documentation and/or
        other materials provided with the distribution.
     3. (BSD-3-clause) Neither the name of the copyright holder nor the names of its
        contributors may be used to endorse or promote products derived from this
        software without specific prior written permission.

     THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND
     ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED
     WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED.
     IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT,
     INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT
     NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR
     PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY,
     WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)
     ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
     POSSIBILITY OF SUCH DAMAGE.

  ISC
     Permission to use, copy, modify, and/or distribute this software for any purpose
     with or without fee is hereby granted, provided that the above copyright notice
     and this permission notice appear in all copies.

     THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH
     REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND
     FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT,
     OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE,
     DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS
     ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS
     SOFTWARE.

  14. ICU (International Components for Unicode)
     https://icu.unicode.org
     Copyright: 1991-2022 Unicode, Inc.
     License: MIT (the Unicode licence)

  15. Missing something?
     If an attribution is missing or you have a question about these notices, please
     write to hello@pellwick.dev.
)");
}

// The terms describe behaviour that lives in other code. Section 5 says when updates are checked
// for and that a release must be signed, so a change to the checks or to the signature refusal in
// AppUpdater may need a change here. Section 3 sends the reader to the list in thirdPartyNotice()
// by the name Third-party Licenses.
QString licenseAgreement() {
    // The contact address is typed out here and in thirdPartyNotice(), while the header holds it
    // as makerEmail. Neither text is built from that constant, so all three change together.
    return QStringLiteral(R"(  ORVANTA LICENSE TERMS

  Copyright © 2025 Pellwick. All rights reserved.

  1. Licence. Pellwick grants you a personal, non-exclusive, non-transferable licence
     to install and use Orvanta on computers you own or control.

  2. Restrictions. You may not sell, rent or sublicense Orvanta, nor distribute
     modified copies of it, except as the licences of its outside components allow
     for those components.

  3. Outside components. Orvanta includes components under their own licences, listed
     under Third-party Licenses. Those licences govern those components; nothing here
     limits the rights they give you.

  4. Your data. The assistant runs a language model on your computer. Your
     conversations and terminal output stay on it, except for the web requests that
     the assistant's tools make on your behalf.

  5. Updates. Orvanta checks the project's releases at launch and on request, and
     installs a newer release, after you restart it, only when the release is signed
     with the project's key.

  6. No warranty. Orvanta is provided "as is", without warranty of any kind, express or
     implied, including the warranties of merchantability, fitness for a particular
     purpose and non-infringement.

  7. Limitation of liability. In no event shall Pellwick be liable for any claim,
     damages or other liability arising from, out of or in connection with Orvanta or
     its use.

  8. Termination. This licence ends when you fail to comply with it; you must then
     remove Orvanta from your computers.

  Questions: hello@pellwick.dev
)");
}

} // namespace orvanta::updates
