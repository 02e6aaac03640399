'''A NetworkManager for the Wi-Fi tests, on a private bus: python-dbusmock's NetworkManager
template with what the program uses added, AddAndActivateConnection2 and the states of an
activation. Parameters (JSON, -p):
  wifi      false: no Wi-Fi device at all (default true)
  radio     false: Wi-Fi switched off (WirelessEnabled false, the device unavailable)
  outcome   "activate" (an address after a moment), "wrong_password", "not_found" or "never"
  onJoin    a command run (by the shell) when the activation succeeds, e.g. to move a namespace
  onLeave   a command run when the activation ends, however it ends
Everything the program sends and every change is printed on standard output, one line each,
for the test to read.'''

import json
import subprocess
import sys

import dbus
import dbus.service
import dbusmock
from dbusmock.templates import networkmanager as nm
from gi.repository import GLib

BUS_NAME = nm.BUS_NAME
MAIN_OBJ = nm.MAIN_OBJ
SYSTEM_BUS = False
IS_OBJECT_MANAGER = True

ACTIVE_PREFIX = '/org/freedesktop/NetworkManager/ActiveConnection/torvik'
IP4_PREFIX = '/org/freedesktop/NetworkManager/IP4Config/torvik'
SETTINGS_PATH = '/org/freedesktop/NetworkManager/Settings/torvik'
IP4_IFACE = 'org.freedesktop.NetworkManager.IP4Config'

# NetworkManager's numbers: NMActiveConnectionState, NMDeviceState, NMDeviceStateReason.
ACTIVATING, ACTIVATED, DEACTIVATED = 1, 2, 4
DEVICE_UNAVAILABLE, DEVICE_DISCONNECTED, DEVICE_ACTIVATED, DEVICE_FAILED = 20, 30, 100, 120
REASON_NO_SECRETS, REASON_SSID_NOT_FOUND = 7, 53
STEP_MS = 300


def say(*words):
    print(*words, flush=True)


def plain(value):
    '''A D-Bus value as plain JSON-able Python.'''
    if isinstance(value, (dbus.Array, list)):
        if getattr(value, 'signature', None) == 'y':
            return bytes(value).decode('utf-8', 'replace')
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (int, float)):
        return int(value) if isinstance(value, int) else float(value)
    return str(value)


def ip4_path(active_path):
    return IP4_PREFIX + active_path[len(ACTIVE_PREFIX):]


def update(path, interface, properties):
    target = dbusmock.get_object(path)
    for name, value in properties.items():
        target.Set(interface, name, value)


def load(mock, parameters):
    radio = parameters.get('radio', True)
    nm.load(mock, {'WirelessEnabled': radio})
    manager = dbusmock.get_object(nm.MANAGER_OBJ)
    device = None
    if parameters.get('wifi', True):
        state = DEVICE_DISCONNECTED if radio else DEVICE_UNAVAILABLE
        device = nm.AddWiFiDevice(mock, 'wlan0', 'wlan0', dbus.UInt32(state))
    outcome = parameters.get('outcome', 'activate')
    counter = [0]
    bus = mock.connection

    def run(command):
        if command:
            subprocess.run(command, shell=True, check=False)

    def set_device(state, reason):
        if device:
            update(device, nm.DEVICE_IFACE, {
                'State': dbus.UInt32(state),
                'StateReason': dbus.Struct((dbus.UInt32(state), dbus.UInt32(reason)), signature='uu')})

    def end(path, reason, why):
        if path not in dbusmock.mockobject.objects:
            return
        update(path, nm.ACTIVE_CONNECTION_IFACE, {'State': dbus.UInt32(DEACTIVATED)})
        set_device(DEVICE_FAILED if reason else DEVICE_DISCONNECTED, reason)
        mock.RemoveObject(path)
        ip4 = ip4_path(path)
        if ip4 in dbusmock.mockobject.objects:
            mock.RemoveObject(ip4)
        run(parameters.get('onLeave'))
        say('ended', path, why)

    def activated(path):
        if path not in dbusmock.mockobject.objects:
            return False
        run(parameters.get('onJoin'))
        mock.AddObject(ip4_path(path), IP4_IFACE, {
            'AddressData': dbus.Array([dbus.Dictionary({'address': '192.0.2.10', 'prefix': dbus.UInt32(24)},
                                                       signature='sv')], signature='a{sv}')}, [])
        update(path, nm.ACTIVE_CONNECTION_IFACE, {
            'State': dbus.UInt32(ACTIVATED), 'Ip4Config': dbus.ObjectPath(ip4_path(path))})
        set_device(DEVICE_ACTIVATED, 0)
        say('activated', path)
        return False

    def settle(path):
        if outcome == 'activate':
            activated(path)
        elif outcome == 'wrong_password':
            end(path, REASON_NO_SECRETS, 'no secrets')
        elif outcome == 'not_found':
            end(path, REASON_SSID_NOT_FOUND, 'ssid not found')
        return False

    @dbus.service.method(nm.MANAGER_IFACE, in_signature='a{sa{sv}}ooa{sv}', out_signature='ooa{sv}',
                         sender_keyword='sender')
    def add_and_activate2(_self, settings, device_path, specific, options, sender=None):
        say('AddAndActivateConnection2', json.dumps({
            'settings': plain(settings), 'device': str(device_path), 'specific': str(specific),
            'options': plain(options)}))
        # As NetworkManager does, a new activation on the device ends the one before.
        if counter[0]:
            end(f'{ACTIVE_PREFIX}{counter[0]}', 0, 'replaced')
        counter[0] += 1
        path = f'{ACTIVE_PREFIX}{counter[0]}'
        mock.AddObject(path, nm.ACTIVE_CONNECTION_IFACE, {
            'State': dbus.UInt32(ACTIVATING), 'Ip4Config': dbus.ObjectPath('/'),
            'Devices': dbus.Array([dbus.ObjectPath(device_path)], signature='o'),
            'Id': settings['connection']['id']}, [])
        if str(options.get('bind-activation', '')) == 'dbus-client':
            def gone(owner, path=path):
                if not owner:
                    end(path, 0, 'its client left the bus')
            bus.watch_name_owner(sender, gone)
        GLib.timeout_add(STEP_MS, settle, path)
        return (dbus.ObjectPath(SETTINGS_PATH), dbus.ObjectPath(path), dbus.Dictionary({}, signature='sv'))

    @dbus.service.method(nm.MANAGER_IFACE, in_signature='o', out_signature='')
    def deactivate(_self, path):
        say('DeactivateConnection', str(path))
        if str(path) not in dbusmock.mockobject.objects:
            raise dbus.exceptions.DBusException(
                'not active', name='org.freedesktop.NetworkManager.ConnectionNotActive')
        end(str(path), 0, 'deactivated')

    manager.methods.setdefault(nm.MANAGER_IFACE, {})
    manager.methods[nm.MANAGER_IFACE]['AddAndActivateConnection2'] = (
        'a{sa{sv}}ooa{sv}', 'ooa{sv}', '', add_and_activate2)
    manager.methods[nm.MANAGER_IFACE]['DeactivateConnection'] = ('o', '', '', deactivate)
    say('ready', json.dumps(parameters))
    sys.stdout.flush()
