<?php
// The latest released version of Brindlemorrow; raise it when a new version is published.
return '1.0.0';
