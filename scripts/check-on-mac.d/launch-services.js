// What check-on-mac asks Launch Services, through osascript's bridge:
//   osascript -l JavaScript launch-services.js openers DOCUMENT
//     "type T", "default PATH" and one "app PATH" for each application
//     that opens the document
//   osascript -l JavaScript launch-services.js handler TYPE
//     the identifier of the default application for the content type,
//     nothing when it has none
//   osascript -l JavaScript launch-services.js set-handler TYPE IDENTIFIER
//     makes it the default for every role, as the Finder's "Change All…"
//     does; the status Launch Services gave (0 is success)
// A question the bridge cannot answer throws: osascript then fails with the
// error, so that an answer never stands for what could not be asked.
ObjC.import('AppKit');
ObjC.import('CoreServices');

// kLSRolesAll, written out, so that the calls need no constant from the bridge.
var ROLES_ALL = 0xFFFFFFFF;

function openers(path) {
  var url = $.NSURL.fileURLWithPath(path);
  var workspace = $.NSWorkspace.sharedWorkspace;
  var lines = [];
  var type = '';
  try {
    var values = url.resourceValuesForKeysError(
        $.NSArray.arrayWithObject($.NSURLTypeIdentifierKey), null);
    type = ObjC.unwrap(values.objectForKey($.NSURLTypeIdentifierKey)) || '';
  } catch (e) {}
  lines.push('type ' + type);
  var chosen = workspace.URLForApplicationToOpenURL(url);
  lines.push('default ' + (chosen.isNil() ? '' : chosen.path.js));
  var apps = workspace.URLsForApplicationsToOpenURL(url);
  for (var i = 0; i < apps.count; i++) {
    lines.push('app ' + apps.objectAtIndex(i).path.js);
  }
  return lines.join('\n');
}

// No default is a null answer; an answer that is no identifier is an error,
// never taken for none.
function handler(type) {
  var found = $.LSCopyDefaultRoleHandlerForContentType($(type), ROLES_ALL);
  if (!found || (found.isNil && found.isNil())) return '';
  // A CFStringRef: a string object already, or a reference to cast to one.
  var identifier = ObjC.unwrap(found);
  if (typeof identifier !== 'string') identifier = ObjC.castRefToObject(found).js;
  if (typeof identifier !== 'string' || identifier === '') {
    throw new Error('Launch Services gave no identifier for ' + type);
  }
  return identifier;
}

function setHandler(type, identifier) {
  return String($.LSSetDefaultRoleHandlerForContentType(
      $(type), ROLES_ALL, $(identifier)));
}

function run(argv) {
  switch (argv[0]) {
    case 'openers': return openers(argv[1]);
    case 'handler': return handler(argv[1]);
    case 'set-handler': return setHandler(argv[1], argv[2]);
  }
  throw new Error('unknown question ' + argv[0]);
}
