'''Stand-in for the desktop portal's file chooser, as a python-dbusmock template.

It owns org.freedesktop.portal.Desktop, answers the FileChooser "version"
property and OpenFile, and answers each request with the Request "Response"
signal after a delay (a portal that answers before the caller has subscribed
to its request is never heard). Tests control it through the mock interface:

  SetAnswer(u response, as uris, u delay_ms)  how the next requests are answered
  TakeRequests() -> s                         the requests received so far, as
                                              JSON, and forgets them
'''

import json

import dbus
from dbusmock import MOCK_IFACE
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
REQUEST_PREFIX = '/org/freedesktop/portal/desktop/request/'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(parameters.get('version', 3))})
    mock.portal_requests = []
    mock.portal_answer = (1, [], 300)  # cancelled, until a test says otherwise
    mock.portal_serial = 0


def _plain(value):
    '''D-Bus values as JSON values; byte arrays (paths) as text.'''
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes(value).rstrip(b'\0').decode('utf-8', 'replace')
    if isinstance(value, dbus.Array) and value.signature == 'y':
        return bytes(int(b) for b in value).rstrip(b'\0').decode('utf-8', 'replace')
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, int):
        return int(value)
    return str(value)


def _request_path(sender, options, serial):
    # The form the portal documents, so a caller may also predict it.
    token = str(options.get('handle_token', 'standin%d' % serial))
    return REQUEST_PREFIX + sender[1:].replace('.', '_') + '/' + token


def _answer_later(mock, path):
    code, uris, delay_ms = mock.portal_answer

    def respond():
        message = dbus.lowlevel.SignalMessage(path, REQUEST_IFACE, 'Response')
        message.append(dbus.UInt32(code),
                       dbus.Dictionary({'uris': dbus.Array(uris, signature='s')}, signature='sv'),
                       signature='ua{sv}')
        mock.connection.send_message(message)
        return False

    GLib.timeout_add(delay_ms, respond)


def _request(mock, method, parent_window, title, options, sender):
    mock.portal_serial += 1
    path = _request_path(sender, options, mock.portal_serial)
    mock.portal_requests.append({
        'method': method,
        'parent_window': str(parent_window),
        'title': str(title),
        'options': _plain(options),
    })
    _answer_later(mock, path)
    return dbus.ObjectPath(path)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
def OpenFile(self, parent_window, title, options, sender=None):
    return _request(self, 'OpenFile', parent_window, title, options, sender)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
def SaveFile(self, parent_window, title, options, sender=None):
    return _request(self, 'SaveFile', parent_window, title, options, sender)


@dbus.service.method(MOCK_IFACE, in_signature='uasu', out_signature='')
def SetAnswer(self, response, uris, delay_ms):
    self.portal_answer = (int(response), [str(u) for u in uris], int(delay_ms))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def TakeRequests(self):
    taken, self.portal_requests = self.portal_requests, []
    return json.dumps(taken)
