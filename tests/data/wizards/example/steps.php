<?php
// Included by a relative name from the wizard's folder.
function field($name) { return htmlspecialchars($GLOBALS[$name] ?? '', ENT_QUOTES); }
